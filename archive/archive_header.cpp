// Writing and parsing the archive header.
//
// A header line is read up to LF with every CR dropped; the byte 0x1A, or the end of the archive,
// ends the header. An entry line is "size\tname"; its name is everything after the first TAB.
#include "archive/archive_header.h"

#include <cstdlib>
#include <cstring>

#include "core/text_line.h"

std::string archiveHeaderText(int32_t level, const std::vector<lurvik::EntryInfo>& entries) {
    std::string text = "lurvik -" + std::to_string(level) + "\r\n";
    for (const lurvik::EntryInfo& e : entries) text += std::to_string(e.size) + "\t" + e.name + "\r\n";
    text += '\x1a';
    return text;
}

namespace {
// The next line without its LF and any CR, or null at the end or at 0x1A (which is consumed);
// sawEndMark tells the two apart.
char* readLine(ArchiveInput& in, String& line, int64_t& consumed, bool& sawEndMark) {
    return readTextLine(
        [&] {
            const int c = in.get();
            if (c >= 0) ++consumed;
            if (c == 0x1A) sawEndMark = true;
            return c;
        },
        line);
}
}  // namespace

HeaderContents readArchiveHeader(lurvik::ByteSource& source, HeaderBuffers& keep) {
    HeaderContents h;
    int64_t consumed = 0;
    bool sawEndMark = false;
    {
        ArchiveInput in(source, 0);
        const char* magic = readLine(in, keep.line, consumed, sawEndMark);
        if (!magic || std::strncmp(magic, "lurvik -", 8) != 0) {
            h.status = lurvik::Status::NotAnArchive;
            return h;
        }
        h.level = magic[8] - '0';
        if (h.level < 0 || h.level > 9) h.level = 5;
        while (readLine(in, keep.line, consumed, sawEndMark)) ++h.lines;
    }
    const int64_t headerLength = consumed;
    h.headerLength = headerLength;
    String& headerText = keep.headerText;
    headerText.resize(headerLength + 4);
    std::memset(headerText.data(), 0, static_cast<size_t>(headerText.size()));
    int64_t got = 0;
    while (got < headerLength) {
        const int64_t n = source.readAt(static_cast<uint64_t>(got), headerText.data() + got,
                                        static_cast<size_t>(headerLength - got));
        if (n <= 0) {
            h.status = n < 0 ? lurvik::Status::ReadFailed : lurvik::Status::DamagedHeader;
            return h;
        }
        got += n;
    }
    const int32_t files = h.lines;
    keep.fileNames.resize(files);
    keep.fileSizes.resize(files);

    char* const text = headerText.data();
    char* p = text;
    while (*p && *p != '\r') ++p;
    if (*p) ++p;  // at the LF of the magic line
    for (int32_t k = 0; k < files; ++k) {
        const char* line = *p ? p + 1 : p;
        // Sizes are signed 32-bit numbers; a number beyond that range reads as the nearest limit.
        // The program never stores a negative size: one is a damaged header, which would
        // otherwise extract as an empty file and report success.
        long size = std::strtol(line, nullptr, 10);
        if (size > 2147483647L) size = 2147483647L;
        if (size < 0) {
            h.status = lurvik::Status::DamagedHeader;
            h.errorOffset = line - text;
            return h;
        }
        keep.fileSizes[k] = size;
        while (*p && *p != '\t') ++p;
        keep.fileNames[k] = p + 1;
        while (*p && *p != '\r') ++p;
        if (*p == 0) {
            h.status = lurvik::Status::DamagedHeader;
            h.errorOffset = p - text;
            return h;
        }
        *p = 0;
        ++p;  // at the LF
    }
    h.entries.resize(static_cast<size_t>(files));
    for (int32_t k = 0; k < files; ++k) {
        h.entries[static_cast<size_t>(k)].name = keep.fileNames[k];
        h.entries[static_cast<size_t>(k)].size = keep.fileSizes[k];
    }
    // Every line was whole, but the header never reached its end mark: the archive was cut in it.
    if (!sawEndMark) h.status = lurvik::Status::Truncated;
    return h;
}
