// equalNoCase and readLine.
#include "frontend/text_lines.h"

#include "core/text_line.h"

// Compares text without regard to ASCII case, and feeds a file or a string in memory to one shared
// line reader, a byte per call.
bool equalNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

char* readLine(FILE* f, String& line) {
    return readTextLine([f] { return std::getc(f); }, line);
}

char* readLine(const char*& pos, String& line) {
    return readTextLine(
        [&pos] {
            // The terminator is not stepped over, so further reads also give EOF.
            if (*pos == 0) return EOF;
            return static_cast<int>(static_cast<unsigned char>(*pos++));
        },
        line);
}
