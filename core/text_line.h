// readTextLine: the next line of a text read a byte at a time, as archive headers and the
// program's lists of names are read: an LF ends a line, a CR anywhere is dropped, and the byte
// 0x1A ends the text (an archive header ends with it).
#pragma once
#include <cstdint>

#include "core/array.h"

// next() gives the next byte (0..255), or a negative value at the end. Returns the line in line
// (which grows as needed) without its LF and CRs, or null at the end or at 0x1A (which is
// consumed) before an LF.
template <class Next>
char* readTextLine(Next next, String& line) {
    int64_t i = 0;
    for (;;) {
        const int c = next();
        if (c < 0 || c == 0x1A) return nullptr;
        if (c == '\r') continue;
        if (c == '\n') break;
        if (i >= line.size()) line.resize(2 * i + 1);
        line[i++] = static_cast<char>(c);
    }
    if (i >= line.size()) line.resize(2 * i + 1);
    line[i] = 0;
    return line.data();
}
