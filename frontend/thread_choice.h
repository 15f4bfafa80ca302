// The number of threads a compression runs on when the command line does not say.
#pragma once

// The processors this process may run on that no other task is using at this moment (at least 0).
int freeProcessors();

// One thread at levels 0 to 3 (their models are one map, and a second thread pays for its handoff
// only when two cores share a cache); at levels 4 to 9, as many threads as there are free
// processors, up to five (the four groups of models and the mixer: more have nothing to run), when
// at least four are free, and one thread otherwise.
int defaultThreads(int level);
