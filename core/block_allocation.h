// Zero-filled heap blocks for the counted containers.
//
// Large blocks (the model tables, up to gigabytes) are mapped directly: pages are only backed when
// first written. A release build asks for transparent huge pages (the models touch the tables at
// random, and with 4 KiB pages nearly every lookup would also miss the TLB); an AddressSanitizer
// build puts guard regions around each block instead.
#pragma once
#include <cstddef>

// Returns a zero-filled block of at least `bytes` bytes, or nullptr when none can be had.
void* allocateBlock(size_t bytes);
// REQUIRES: p came from allocateBlock(bytes) with the same bytes.
void releaseBlock(void* p, size_t bytes);
