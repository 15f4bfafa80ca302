// For the program around the library: count a writer's or reader's tables in the program's own
// MemoryStats, beside the program's own counted buffers, so that one figure covers the process.
#pragma once
#include "core/memory_stats.h"
#include "lurvik/lurvik.hpp"

// REQUIRES: called before write() / open(); stats outlives the writer or reader.
void countMemoryIn(lurvik::ArchiveWriter& writer, MemoryStats& stats);
void countMemoryIn(lurvik::ArchiveReader& reader, MemoryStats& stats);
