// compressFile, extractFile, skipFile and the progress display.
#include "frontend/file_coding.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "core/array.h"
#include "core/quit.h"
#include "core/shared_state.h"
#include "frontend/input_enumeration.h"
#include "frontend/system_error.h"
#include "transforms/segment_framing.h"

// Moves file contents between disk and the arithmetic coder, a byte at a time. Compression frames
// each block into a temporary file, decodes it again against the source, and only then codes it,
// with a plain copy as the fallback. Extraction writes, compares or discards, but takes size bytes
// from the coder each way unless decoding throws, because the next file starts where this one
// stops. The block size is widened to 64 bits before multiplying, as 2^31 does not fit an int.
int64_t blockSize() { return static_cast<int64_t>(memUnit()) * 64; }

void showProgress(int64_t i) {
    if (i > 0 && (i & 16383) == 0) {
        // Twelve backspaces undo the 12-wide field, so the next number or the closing message
        // overwrites it; without a newline, the flush makes it appear.
        std::printf("%12" PRId64 "\b\b\b\b\b\b\b\b\b\b\b\b", i);
        std::fflush(stdout);
    }
}

namespace {
// A write error on the archive ends the run; the main routine removes the incomplete archive.
void checkArchive(const ArchiveStream& archive) {
    if (std::ferror(archive.file)) {
        // Saved first, since the printf below may change errno.
        const int error = errno;
        std::printf("\n");
        reportSystemError(archive.name, error);
        quit(nullptr);
    }
}

void encodeLength(ArithmeticCoder& coder, int64_t n) {
    // Highest byte first: for 4194304 (0x00400000) the low bytes of the four shifted values are 0,
    // 64, 0, 0.
    for (int shift = 24; shift >= 0; shift -= 8) coder.encodeByte(static_cast<int>(n >> shift));
}
}  // namespace

bool compressFile(const char* name, int64_t size, ArithmeticCoder& coder, const ArchiveStream& archive) {
    FILE* in = std::fopen(name, "rb");
    if (!in) {
        reportSystemError(name);
        quit(nullptr);
    }
    const long start = std::ftell(archive.file);
    std::printf("%s %ld -> ", name, static_cast<long>(size));
    int64_t done = 0;
    bool complete = true;
    while (size > 0) {
        const int64_t n = size < blockSize() ? size : blockSize();
        FILE* tmp = std::tmpfile();
        if (!tmp) {
            reportSystemError("tmpfile");
            quit(nullptr);
        }
        const long blockStart = std::ftell(in);
        encodeSegments(in, tmp, n);
        std::rewind(tmp);
        coder.verifyInput = tmp;
        // Framing has read through the block, so the input returns to its start for the
        // comparison; decodeSegments reads from tmp while verifyInput is set.
        std::fseek(in, blockStart, SEEK_SET);

        // The framed stream must decode back to the block, with no byte left over.
        int64_t i = 0;
        int c = 0, d = 0;
        for (; i < n; ++i) {
            d = decodeSegments(coder);
            c = std::getc(in);
            if (d != c || c == EOF) break;
        }
        // Bytes left over in tmp also count as a failure: in the archive they would be decoded as
        // the start of the next block.
        if (i == n && std::getc(tmp) == EOF) {
            std::rewind(tmp);
            int64_t j = 0;
            for (int b; (b = std::getc(tmp)) != EOF; ++j) {
                showProgress(done + j);
                coder.encodeByte(b);
            }
        } else {
            if (c == EOF) complete = false;
            std::printf("Transform fails at %ld, input=%d decoded=%d, skipping...\n",
                        static_cast<long>(done + i), c, d);
            // One plain segment: type, length, then n bytes, even when the input ends early, so
            // the recorded size still holds.
            coder.encodeByte(SegmentType::Plain);
            encodeLength(coder, n);
            std::fseek(in, blockStart, SEEK_SET);
            for (int64_t j = 0; j < n; ++j) {
                showProgress(done + j);
                coder.encodeByte(std::getc(in));
            }
        }
        size -= n;
        coder.verifyInput = nullptr;
        std::fclose(tmp);
        // Passes the end after a short last block, but size is then 0 and done is not read again.
        done += blockSize();
        checkArchive(archive);
    }
    std::fclose(in);
    std::printf("%-12ld\n", std::ftell(archive.file) - start);
    return complete;
}

bool skipFile(const char* path, int64_t size, ArithmeticCoder& coder) {
    std::printf("Skipping %s %ld -> ", path, static_cast<long>(size));
    for (int64_t i = 0; i < size; ++i) {
        showProgress(i);
        decodeSegments(coder);
    }
    std::printf("not extracted\n");
    return false;
}

namespace {
bool compareFile(FILE* f, const char* path, int64_t size, ArithmeticCoder& coder) {
    std::printf("Comparing %s %ld -> ", path, static_cast<long>(size));
    bool differ = false;
    for (int64_t i = 0; i < size; ++i) {
        showProgress(i);
        // After the first difference the file is no longer read, yet decoding goes on to the
        // entry's end. A file that ends early shows as file=-1.
        const int a = differ ? -1 : std::getc(f);
        const int b = decodeSegments(coder);
        if (!differ && a != b) {
            std::printf("differ at %ld: file=%d archive=%d\n", static_cast<long>(i), a, b);
            differ = true;
        }
    }
    if (differ) return false;
    if (std::getc(f) != EOF) {
        std::printf("file is longer\n");
        return false;
    }
    std::printf("identical   \n");
    return true;
}

// Writes every decoded byte; after a failed write the bytes are still decoded, to stay in step.
bool writeFile(FILE* f, const char* path, int64_t size, ArithmeticCoder& coder) {
    std::printf("Extracting %s %ld -> ", path, static_cast<long>(size));
    int error = 0;
    for (int64_t i = 0; i < size; ++i) {
        showProgress(i);
        const int c = decodeSegments(coder);
        if (error == 0 && std::putc(c, f) == EOF) error = errno ? errno : EIO;
    }
    // Buffered bytes may reach the disk only here, so a full disk can first show up at the close.
    if (std::fclose(f) != 0 && error == 0) error = errno ? errno : EIO;
    if (error != 0) {
        std::remove(path);
        reportSystemError(path, error);
        std::printf("not extracted\n");
        return false;
    }
    std::printf("done        \n");
    return true;
}
}  // namespace

bool extractFile(const char* path, int64_t size, ArithmeticCoder& coder) {
    if (FILE* existing = std::fopen(path, "rb")) {
        bool same;
        try {
            same = compareFile(existing, path, size, coder);
        } catch (...) {
            std::fclose(existing);
            throw;
        }
        std::fclose(existing);
        return same;
    }
    // Created exclusively: a name that exists but cannot be read (or a link to a missing file) is
    // not written through either.
    FILE* f = std::fopen(path, "wbx");
    if (!f) {
        // Create the directories on the path, from the outermost in.
        String dirs(path);
        // For "a/b/c.txt" this tries "a", then "a/b". A failure, such as a folder that already
        // exists, is ignored; the second fopen decides.
        for (int64_t k = 0; k < dirs.length(); ++k) {
            const char sep = dirs[k];
            if (sep != '/' && sep != '\\') continue;
            dirs[k] = 0;
            if (makeDirectory(dirs.c_str())) std::printf("Created directory %s\n", dirs.c_str());
            dirs[k] = sep;
        }
        f = std::fopen(path, "wbx");
    }
    if (!f) {
        reportSystemError(path);
        return skipFile(path, size, coder);
    }
    // writeFile closes f itself once decoding is over, so an exception from decoding finds it
    // still open.
    try {
        return writeFile(f, path, size, coder);
    } catch (...) {
        // A truncated archive: the bytes decoded so far stay in the file.
        std::fclose(f);
        throw;
    }
}
