// The temporary file of a framed block.
#include "core/scratch_file.h"

#include <cerrno>

ScratchFile::ScratchFile() : file_(std::tmpfile()) {
    if (!file_) throw ScratchFailed{errno};
}

ScratchFile::~ScratchFile() { std::fclose(file_); }

void ScratchFile::write(const uint8_t* data, size_t n) { std::fwrite(data, 1, n, file_); }

// A write that failed (a full disk) leaves the file short: the block's check then fails and the
// block is coded plain, which needs no temporary file.
void ScratchFile::rewind() { std::rewind(file_); }
