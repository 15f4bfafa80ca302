// Writing, reading back and parsing the archive header.
#include "frontend/archive_header.h"

#include <cstdlib>
#include <cstring>

#include "core/quit.h"
#include "core/shared_state.h"
#include "frontend/text_lines.h"

bool writeArchiveHeader(FILE* archive, const String& fileList) {
    const bool ok = std::fprintf(archive, "lurvik -%d\r\n%s", level, fileList.c_str()) >= 0 &&
                    std::putc(0x1A, archive) != EOF;
    return ok && std::fflush(archive) == 0;
}

void readBackHeader(FILE* archive, int32_t files, String& inputPaths, Array<char*, 0>& fileNames,
                    Array<int64_t, 0>& fileSizes) {
    std::rewind(archive);
    readLine(archive);
    char* path = inputPaths.c_str();
    for (int32_t k = 0; k < files; ++k) {
        const char* line = readLine(archive);
        fileSizes[k] = line ? std::strtol(line, nullptr, 10) : 0;
        fileNames[k] = path;
        char* end = std::strchr(path, '\n');
        *end = 0;
        path = end + 1;
    }
    std::fseek(archive, 0, SEEK_END);
}

namespace {
[[noreturn]] void headerCorrupted(const char* archiveName, int64_t offset) {
    std::printf("%s: header corrupted at %ld\n", archiveName, static_cast<long>(offset));
    quit(nullptr);
}
}  // namespace

int32_t readArchiveHeader(FILE* archive, const char* archiveName, String& headerText,
                          Array<char*, 0>& fileNames, Array<int64_t, 0>& fileSizes) {
    const char* magic = readLine(archive);
    if (!magic || std::strncmp(magic, "lurvik -", 8) != 0) {
        std::printf("%s: not a %s file\n", archiveName, "lurvik");
        quit(nullptr);
    }
    level = magic[8] - '0';
    if (level < 0 || level > 9) level = 5;
    int32_t files = 0;
    while (readLine(archive)) ++files;
    std::printf("Extracting %d file(s) from %s -%d\n", files, archiveName, level);

    const long headerLength = std::ftell(archive);
    headerText.resize(headerLength + 4);
    std::memset(headerText.data(), 0, static_cast<size_t>(headerLength + 4));
    std::rewind(archive);
    if (std::fread(headerText.data(), 1, static_cast<size_t>(headerLength), archive) !=
        static_cast<size_t>(headerLength))
        headerCorrupted(archiveName, 0);
    fileNames.resize(files);
    fileSizes.resize(files);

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
        if (size < 0) headerCorrupted(archiveName, line - text);
        fileSizes[k] = size;
        while (*p && *p != '\t') ++p;
        fileNames[k] = p + 1;
        while (*p && *p != '\r') ++p;
        if (*p == 0) headerCorrupted(archiveName, p - text);
        *p = 0;
        ++p;  // at the LF
    }
    return files;
}
