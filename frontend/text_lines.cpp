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

namespace {
template <class Next>
char* readLineFrom(Next next, String& line) {
    int64_t i = 0;
    for (;;) {
        const int c = next();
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
}  // namespace

char* readLine(FILE* f, String& line) {
    return readLineFrom([f] { return std::getc(f); }, line);
}

char* readLine(const char*& pos, String& line) {
    return readLineFrom(
        [&pos] {
            if (*pos == 0) return EOF;
            return static_cast<int>(static_cast<unsigned char>(*pos++));
        },
        line);
}
