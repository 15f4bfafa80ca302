// Command-line helpers of the main routine.
#include "frontend/command_line.h"

#include <cstring>

#include "frontend/text_lines.h"

// Turns command-line arguments and archive names into the paths a run works with. The path helpers
// edit a String in place, and its resize counts the terminating zero, so cutting text means
// writing the zero and then resizing one past it.
bool hasArchiveSuffix(const char* name) {
    const size_t n = std::strlen(name);
    return n > 7 && name[n - 7] == '.' && equalNoCase(name + n - 6, "lurvik");
}

void normaliseArgument(const char* argument, String& path) {
    path.append(argument);
    char* p = path.c_str();
    int64_t n = path.length();
    for (int64_t i = 0; i < n; ++i)
        if (p[i] == '\\') p[i] = '/';
    while (n > 0 && p[n - 1] == '/') p[--n] = 0;
    // "dir\sub\" becomes "dir/sub", while "/" alone becomes empty.
    path.resize(n + 1);
}

int32_t prefixLength(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash) return static_cast<int32_t>(slash - path + 1);
    if (std::strlen(path) >= 2 && path[1] == ':') return 2;
    return 0;
}

void defaultOutputDir(const char* archiveName, String& outputDir) {
    outputDir.append(archiveName);
    char* p = outputDir.c_str();
    for (int64_t i = outputDir.length() - 1; i >= 0; --i) {
        if (p[i] == '/' || p[i] == '\\') {
            p[i] = 0;
            outputDir.resize(i + 1);
            return;
        }
        // Reached only when no separator follows the drive colon, so "C:x.lurvik" is cut to "C:".
        if (i == 1 && p[1] == ':') {
            p[2] = 0;
            outputDir.resize(3);
            return;
        }
    }
    outputDir.resize(1);
    outputDir[0] = 0;
    outputDir.append(".");
}

void finishOutputDir(String& outputDir) {
    const char* p = outputDir.c_str();
    const int64_t n = outputDir.length();
    // A "/" after "C:" would turn the drive's current folder into its root.
    if (n > 0 && !(n == 2 && p[1] == ':')) outputDir.append("/");
}

bool storedNameIsSafe(const char* name) {
    if (name[0] == '/' || name[0] == '\\') return false;
    if (name[0] != 0 && name[1] == ':') return false;
    const char* component = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            // Only a component of exactly two dots is refused: "a/../b" fails, "a..b" and "..."
            // pass.
            if (p - component == 2 && component[0] == '.' && component[1] == '.') return false;
            if (*p == 0) return true;
            component = p + 1;
        }
    }
}
