// ScratchFile: an anonymous temporary file (removed when closed) that holds one framed block
// while it is checked and coded; a block can be far larger than memory should hold.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/platform.h"

// Thrown when no temporary file can be had; error is the errno.
struct ScratchFailed {
    int error;
};

class ScratchFile {
public:
    ScratchFile();
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    FORCE_INLINE void put(int c) { std::putc(c, file_); }
    void write(const uint8_t* data, size_t n);
    FORCE_INLINE int get() { return std::getc(file_); }
    // Up to n bytes; fewer only at the end.
    size_t read(uint8_t* out, size_t n) { return std::fread(out, 1, n, file_); }
    // Back to the start, for reading.
    void rewind();

private:
    FILE* file_;
};
