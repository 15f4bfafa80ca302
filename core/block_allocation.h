// Zero-filled heap blocks for the counted containers.
//
// Large blocks (the model tables, up to gigabytes) are mapped directly: pages are only backed when
// first written. A release build asks for transparent huge pages (the models touch the tables at
// random, and with 4 KiB pages nearly every lookup would also miss the TLB); an AddressSanitizer
// build puts guard regions around each block instead.
#pragma once
#include <cstddef>
#include <cstdint>

// Returns a zero-filled block of at least `bytes` bytes, or nullptr when none can be had. With
// fillThreads > 1, a large block's pages are backed at once, on that many threads (fewer where
// threads cannot be had): where the system backs a page only at its first touch, and that touch is
// slow (a virtual machine whose host takes freed memory back), a run that would touch nearly every
// page of its tables anyway pays for it in parallel rather than at its lookups, one at a time.
void* allocateBlock(size_t bytes, int32_t fillThreads = 1);
// REQUIRES: p came from allocateBlock(bytes) with the same bytes.
void releaseBlock(void* p, size_t bytes);
