// The usage text, printed when no file is named.
#include "frontend/usage_text.h"

#include <cstdio>

// Writes the program's help to standard output as two independent blocks of fixed text, each a
// single printf whose adjacent string literals the compiler joins into one format; neither block
// keeps state or checks whether the write succeeded.
void printUsage() {
    // The text is a format string, so a literal percent sign added to it must be written twice.
    // Its one conversion takes the 5 at the end, giving "(level -5, pause when done)"; that number
    // is a plain literal and follows no constant.
    std::printf(
        "lurvik archiver: context-mixing compression of files and directories\n"
        "Free to use, copy and change; it comes with no warranty of any kind.\n"
        "\n"
        "To compress or extract, drop a file or folder on the lurvik icon.\n"
        "The output will be put in the same folder as the input.\n"
        "\n"
        "Or from a command window: To compress:\n"
        "  lurvik -level file               (compresses to file.lurvik)\n"
        "  lurvik -level archive files...   (creates archive.lurvik)\n"
        "  lurvik file                      (level -%d, pause when done)\n"
        "level: -0 = store, -1 -2 -3 = faster (uses 21, 28, 42 MB)\n"
        "-4 -5 -6 -7 -8 = smaller (uses 120, 225, 450, 900, 1800 MB)\n"
        "You may also compress directories.\n"
        "\n"
        "To extract or compare:\n"
        "  lurvik -d dir1/archive.lurvik      (extract to dir1)\n"
        "  lurvik -d dir1/archive.lurvik dir2 (extract to dir2)\n"
        "  lurvik archive.lurvik              (extract, pause when done)\n"
        "\n"
        "To view contents: more < archive.lurvik\n"
        "\n",
        5);
}

// Prints no heading of the program's own and starts without a blank line; the empty line that ends
// printUsage separates the two when this is called after it.
void printAddedOptions() {
    // Also a format string, though no argument follows it: a conversion added here without one
    // would be undefined behaviour. The continuation lines under -T are aligned by hand with
    // spaces.
    std::printf(
        "More options (before the names; -- ends them):\n"
        "  -l archive  list the files    -t archive  test every file    -f  go on when memory is short\n"
        "  -T N  threads (2: the models on a core of their own, 3 at -1..-3: the mixer too;\n"
        "        extracting: 1 unless 3+ at -4..-9, off a virtual machine; no more than the\n"
        "        free cores, unless -f)\n"
        "  -h, --help    --version\n");
}
