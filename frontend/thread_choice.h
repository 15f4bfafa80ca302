// The threads a run takes: for a compression when the command line does not say, and where the
// processors a run is kept on decide whether more threads pay.
#pragma once

#include <cstdint>

// The processors this process may run on that no other task is using at this moment (at least 0).
int freeProcessors();

// The threads of a run that asked for `asked` (2 or more) and has `free` processors free: as
// asked where that many are free, else as many as are free, and one where fewer than two are.
// The threads of a coding run meet at every bit or byte, so each gets on only while all of them
// hold a processor at once: beside three busy loops a processor, level 5 on four threads took
// 6.6 times as long as on one, on seven more than 40 times, and level 1 on three 3 to 4.5 times.
int threadsForFree(int asked, int free);

// One thread at levels 0 to 3 (their models are one map, and a second thread pays for its handoff
// only when two cores share a cache); at levels 4 to 9, as many threads as there are free
// processors, up to seven (the five groups of models, the thread of the last weight sets and the
// mixer: more have nothing to run), when at least four are free, and one thread otherwise.
int defaultThreads(int level);

// Levels 1 to 3 on more than one thread run their models on a second thread, which hands each
// bit's inputs to the first; on a third, the mixer's first layer runs between them. That pays
// (1.2 to 1.35 times faster with two, 1.06 to 1.08 more with three) only where the processors
// answer each other within about 100 ns, and costs as much again where they do not. So the run
// is kept on a group of processors found to answer quickly (1 to 10 ms of measuring), when there
// is one. The same holds for inputs that are mostly images at levels 4 to 9, whose bits go to one
// model of their own (1.4 times faster on two such processors; there the library splits more
// threads into groups of models, so `most` is 2). threads is what -T asked for (0: the default):
// by default, when the inputs (bytes) are large enough to pay for the search, three threads
// (at most `most`) when a group of three is found and as many processors are free, two when a
// pair is, else one; as asked otherwise. Returns the threads to use.
int placeFastLevelThreads(int threads, int64_t bytes, int most);

// The threads that back the pages of a run's tables ahead: those asked for with -T (asked; 0 when
// not asked), no more than the processors free now, or by default the processors free now.
int fillThreads(int asked);

// Extracting at levels 4 to 9 on 3 threads or more splits the models into groups on threads of
// their own that meet the decoder at every bit: that can pay only where every two of the
// processors hand a cache line to each other and back within about 150 ns, and keep doing so.
// A virtual machine's processors do not: on a shared 15-processor one, 350 to 500 ns apart
// mostly, level 5 extracted 1.2 to 1.4 times slower than on one thread, and on groups of three
// that did answer within 41 to 141 ns when measured, 1.45 to 1.75 times slower (levels 5 and 8,
// 3 and 6 threads: never faster). So under a hypervisor the run decodes on one thread; elsewhere
// it is kept on such a group of `threads` processors when one is found (1 to 10 ms of measuring),
// and decodes on one thread otherwise. Returns the threads to decode on.
int placeExtractionThreads(int threads, int level);

// Whether the file begins with a header that the models code the rest of on their own path: a
// JPEG, a BMP or a little-endian TIFF, by the same tests (false when it cannot be read).
bool startsAsImage(const char* path);

// Whether such images hold more than half of the n files' bytes.
bool mostlyImages(const char* const* paths, const int64_t* sizes, int32_t n);
