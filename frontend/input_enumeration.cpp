// enumerateInput, addFileEntry and makeDirectory on POSIX: stat for the directory test, an
// unsorted readdir listing, mkdir for creation.
#include "frontend/input_enumeration.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/system_error.h"
#include "frontend/text_lines.h"
#include "lurvik/lurvik.hpp"

int32_t skippedInputs = 0;

namespace {
struct DirectoryId {
    dev_t device;
    ino_t inode;
};

int32_t walk(String& fileList, String& inputPaths, const char* path, int32_t prefixLength,
             std::vector<DirectoryId>& ancestors) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode))
        return addFileEntry(fileList, inputPaths, path, prefixLength);
    // A directory reached again through a link would be walked forever.
    for (const DirectoryId& d : ancestors) {
        if (d.device == st.st_dev && d.inode == st.st_ino) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s: directory loop, not entered\n", path);
            return 0;  // nothing is lost: the folder's files are stored under its first path
        }
    }
    DIR* dir = opendir(path);
    if (!dir) {
        reportSystemError(path);
        ++skippedInputs;
        return 0;
    }
    ancestors.push_back(DirectoryId{st.st_dev, st.st_ino});
    int32_t count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (equalNoCase(entry->d_name, ".") || equalNoCase(entry->d_name, "..")) continue;
        String child(fileList.stats(), path);
        child.append("/");
        child.append(entry->d_name);
        count += walk(fileList, inputPaths, child.c_str(), prefixLength, ancestors);
    }
    ancestors.pop_back();
    closedir(dir);
    return count;
}
}  // namespace

int32_t enumerateInput(String& fileList, String& inputPaths, const char* path, int32_t prefixLength) {
    std::vector<DirectoryId> ancestors;
    return walk(fileList, inputPaths, path, prefixLength, ancestors);
}

namespace {
// Reports an input that is left out, on the error stream after what standard output holds.
void skipInput(const char* path, const char* why) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s, skipping\n", path, why);
    ++skippedInputs;
}
}  // namespace

int32_t addFileEntry(String& fileList, String& inputPaths, const char* path, int32_t prefixLength) {
    // A header line ends at CR LF and the header at 0x1A; the input paths are LF-separated.
    if (std::strpbrk(path, "\r\n\x1a")) {
        skipInput(path, "name cannot be stored");
        return 0;
    }
    // A name that extraction would refuse (such as one below "..") is not stored either.
    if (!lurvik::storableName(path + prefixLength)) {
        skipInput(path, "name would lead outside the output folder");
        return 0;
    }
    struct stat st;
    if (stat(path, &st) != 0) {
        // A name that does not exist is the caller's to report; any other failure is said here.
        if (errno != ENOENT && errno != ENOTDIR) {
            reportSystemError(path);
            ++skippedInputs;
        }
        return 0;
    }
    // A pipe or socket cannot be measured, opening a pipe would wait for a writer, and a device
    // has no size of its own.
    if (!S_ISREG(st.st_mode)) {
        skipInput(path, "not a regular file");
        return 0;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        reportSystemError(path);
        ++skippedInputs;
        return 0;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::fclose(f);
    if (size < 0) {
        reportSystemError(path);
        ++skippedInputs;
        return 0;
    }
    if (size > 2147483647L) {
        skipInput(path, "too large to store");
        return 0;
    }
    char number[32];
    std::snprintf(number, sizeof number, "%ld\t", size);
    fileList.append(number);
    fileList.append(path + prefixLength);
    fileList.append("\r\n");
    inputPaths.append(path);
    inputPaths.append("\n");
    return 1;
}

bool makeDirectory(const char* path) { return mkdir(path, 0777) == 0; }
