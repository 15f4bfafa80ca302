// The archive header: the magic line "lurvik -<level>", one line "size\tname" per file, CR LF line
// ends, and the byte 0x1A before the coded stream.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/array.h"

// Writes the header of a new archive for the file list. Returns false when a write failed.
bool writeArchiveHeader(FILE* archive, const String& fileList);

// Reads back the header just written: the sizes as recorded, and the input paths (LF-separated in
// inputPaths, which is cut into zero-terminated names). Leaves the archive at its end.
void readBackHeader(FILE* archive, int32_t files, String& inputPaths, Array<char*, 0>& fileNames,
                    Array<int64_t, 0>& fileSizes);

// Reads an existing archive's header: checks the magic line, sets level, prints the file count
// and parses every entry into headerText. Ends the run through quit on a bad header. Leaves the
// archive at the first byte of the coded stream. Returns the file count.
int32_t readArchiveHeader(FILE* archive, const char* archiveName, String& headerText,
                          Array<char*, 0>& fileNames, Array<int64_t, 0>& fileSizes);
