// Per-file operations: compressFile frames, verifies and codes a file block by block; extractFile
// restores a file or compares it with an existing copy; skipFile decodes a file and discards it.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/arithmetic_coder.h"

// The archive being written, for position queries and write checks.
struct ArchiveStream {
    FILE* file;
    const char* name;
};

// Bytes per block: memUnit * 64 (4 MiB at level 0, 2^31 at level 9).
int64_t blockSize();

// Prints the progress number i (when i > 0 and a multiple of 16384) and backs up over it.
void showProgress(int64_t i);

// Codes the file name of the recorded size. Ends the run through quit when the file cannot be
// opened, no temporary file can be had, or the archive cannot be written. False when the file
// ended before its recorded size (the missing bytes are stored as 0xFF).
bool compressFile(const char* name, int64_t size, ArithmeticCoder& coder, const ArchiveStream& archive);

// Writes the file at path from the archive, or compares it when it exists. True when the file was
// written or found identical.
bool extractFile(const char* path, int64_t size, ArithmeticCoder& coder);

// Decodes the file's bytes and discards them. Always false: the file was not extracted.
bool skipFile(const char* path, int64_t size, ArithmeticCoder& coder);
