// The escaped form of names on the console.
#include "frontend/display_name.h"

#include <cstdio>

// Copies the name byte by byte, replacing control characters with visible escapes; 0x07, for
// instance, becomes \x07.
std::string displayName(const char* name) {
    std::string out;
    for (const char* p = name; *p; ++p) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8, don't compare as negative and get
        // escaped.
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case 0x1B: out += "\\e"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
