// Text helpers of the front end: case-blind comparison and reading of header lines.
#pragma once
#include <cstdio>

#include "core/array.h"

// True when a and b have the same length and agree after folding ASCII A..Z to a..z.
bool equalNoCase(const char* a, const char* b);

// The next line of f without its LF and without any CR, in line (which grows as needed); null at
// the end of the file or at the byte 0x1A before an LF (the 0x1A is consumed).
char* readLine(FILE* f, String& line);
// The same over text from *pos on (advanced past what was read).
char* readLine(const char*& pos, String& line);
