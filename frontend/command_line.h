// Command-line helpers: argument normalisation, the prefix of stored names, the output directory
// of an extraction and the test that a stored name stays inside it.
#pragma once
#include <cstdint>

#include "core/array.h"

// True when name ends in ".lurvik" (any case) with at least one character before the dot.
bool hasArchiveSuffix(const char* name);

// The argument with backslashes turned into "/" and trailing "/" removed.
void normaliseArgument(const char* argument, String& path);

// The length of the part of path that stored names leave out: up to and including the last "/",
// 2 after a drive letter and colon, else 0.
int32_t prefixLength(const char* path);

// The folder an archive extracts into when none is named: the archive name cut at its last
// separator, "." when it has none; a "/" is appended unless it is empty or a drive ("C:").
void defaultOutputDir(const char* archiveName, String& outputDir);
void finishOutputDir(String& outputDir);

// False for names that would lead outside the output folder: absolute, drive-relative, or with a
// ".." component.
bool storedNameIsSafe(const char* name);
