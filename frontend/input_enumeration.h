// Turning command-line arguments into file-list entries (files, and directory trees walked
// depth-first in listing order), and the single-level directory creation used by extraction.
#pragma once
#include <cstdint>

#include "core/array.h"

// Appends one line "size\tstoredName\r\n" to fileList and "path\n" to inputPaths per file found at
// or below path; the stored name is path from character prefixLength on. Returns the count.
int32_t enumerateInput(String& fileList, String& inputPaths, const char* path, int32_t prefixLength);

// Lists path if it can be opened and measured and its name can be stored; returns 1 or 0.
int32_t addFileEntry(String& fileList, String& inputPaths, const char* path, int32_t prefixLength);

// Creates one directory; true only when it was created.
bool makeDirectory(const char* path);

// Files left out because their path holds CR, LF or 0x1A, which the header cannot carry.
extern int32_t unstorableNames;
