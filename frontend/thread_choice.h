// The number of threads a compression runs on when the command line does not say.
#pragma once

#include <cstdint>

// The processors this process may run on that no other task is using at this moment (at least 0).
int freeProcessors();

// One thread at levels 0 to 3 (their models are one map, and a second thread pays for its handoff
// only when two cores share a cache); at levels 4 to 9, as many threads as there are free
// processors, up to six (the five groups of models and the mixer: more have nothing to run), when
// at least four are free, and one thread otherwise.
int defaultThreads(int level);

// Whether the file begins with a header that the models code the rest of on their own path: a
// JPEG, a BMP or a little-endian TIFF, by the same tests (false when it cannot be read).
bool startsAsImage(const char* path);

// Whether such images hold more than half of the n files' bytes.
bool mostlyImages(const char* const* paths, const int64_t* sizes, int32_t n);
