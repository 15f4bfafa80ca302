// equalNoCase and readLine.
#include "frontend/text_lines.h"

#include "core/array.h"

bool equalNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

char* readLine(FILE* f) {
    static String line;
    int64_t i = 0;
    for (;;) {
        const int c = std::getc(f);
        if (c == EOF || c == 0x1A) return nullptr;
        if (c == '\r') continue;
        if (c == '\n') break;
        if (i >= line.size()) line.resize(2 * i + 1);
        line[i++] = static_cast<char>(c);
    }
    if (i >= line.size()) line.resize(2 * i + 1);
    line[i] = 0;
    return line.data();
}
