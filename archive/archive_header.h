// The archive header: the magic line "lurvik -<level>", one line "size\tname" per file, CR LF line
// ends, and the byte 0x1A before the coded stream.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/archive_io.h"
#include "core/array.h"
#include "lurvik/lurvik.hpp"

// The header of a new archive: "lurvik -<level>\r\n", the entry lines, 0x1A.
std::string archiveHeaderText(int32_t level, const std::vector<lurvik::EntryInfo>& entries);

// What reading a header found.
struct HeaderContents {
    lurvik::Status status = lurvik::Status::Ok;
    int32_t level = 5;
    int32_t lines = 0;             // entry lines counted before parsing
    int64_t headerLength = 0;      // offset of the coded stream
    int64_t errorOffset = 0;       // DamagedHeader: where in the header
    std::vector<lurvik::EntryInfo> entries;
};

// Reads an archive's header through source. The counted buffers of the parse (the line buffer,
// the header text, the name and size tables) are kept in keep, counted in stats, for as long as
// the caller holds them.
struct HeaderBuffers {
    explicit HeaderBuffers(MemoryStats* stats)
        : line(stats), headerText(stats), fileNames(stats, 1), fileSizes(stats, 1) {}
    String line;
    String headerText;
    Array<char*, 0> fileNames;
    Array<int64_t, 0> fileSizes;
};
HeaderContents readArchiveHeader(lurvik::ByteSource& source, HeaderBuffers& keep);
