// Turning command-line arguments into file-list entries (files, and directory trees walked
// depth-first in listing order), and the single-level directory creation used by extraction.
#pragma once
#include <cstdint>

#include "core/array.h"

// Appends one line "size\tstoredName\r\n" to fileList and "path\n" to inputPaths per file found at
// or below path; the stored name is path from character prefixLength on. Returns the count.
int32_t enumerateInput(String& fileList, String& inputPaths, const char* path, int32_t prefixLength);

// Lists path if it can be opened and measured and its name can be stored; returns 1 or 0. A path
// that does not exist is left to the caller; every other reason is reported here.
int32_t addFileEntry(String& fileList, String& inputPaths, const char* path, int32_t prefixLength);

// Creates one directory; true only when it was created.
bool makeDirectory(const char* path);

// Inputs left out with a message: a name the header cannot carry (CR, LF, 0x1A) or that extraction
// would refuse, a file too large, unreadable or not regular, a folder that cannot be listed.
extern int32_t skippedInputs;
