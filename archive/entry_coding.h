// The coding of one entry: compressEntry frames, verifies and codes an entry block by block;
// decodeEntry decodes one into a sink (or discards it).
#pragma once
#include <cstdint>

#include "archive/coding_run.h"
#include "archive/run_events.h"
#include "core/archive_io.h"
#include "lurvik/lurvik.hpp"

// Codes size bytes of source (opened by the caller). False when the source ended before size
// bytes (the missing bytes are stored as 0xFF, so that the stream agrees with the header).
bool compressEntry(CodingRun& run, ArchiveOutput& out, lurvik::ByteSource& source, int64_t size,
                   MemoryStats& stats, RunEvents& events);

// Decodes size bytes and hands them to sink in order, in pieces that never cross a multiple of
// 16384 (each progress event comes between two pieces); null discards them. After a refused
// write nothing more is written, but every byte is still decoded so that the stream stays in step.
void decodeEntry(CodingRun& run, int64_t size, lurvik::ByteSink* sink, RunEvents& events);
