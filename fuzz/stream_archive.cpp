// Makes an archive of one entry around any framed stream, for regression inputs of the extraction
// target: the header "lurvik -LEVEL", one entry line "SIZE<TAB>NAME" and the end mark, then the
// framed bytes of the file FRAMED coded by a fresh CodingRun at LEVEL, as fuzz_driver codes them.
//   fuzz_stream_archive LEVEL SIZE NAME FRAMED ARCHIVE
// The writer cannot make such archives: it frames real files itself. SIZE is the entry's size in
// the header, the bytes the segment decoder gives out of the framed stream; for the archive to
// end where its stream does, the decoder must read exactly the framed bytes for SIZE bytes.
// A fuzz_driver input is its first byte (the level) followed by the framed stream.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/coding_run.h"
#include "core/archive_io.h"
#include "core/memory_stats.h"
#include "fuzz_support.h"
#include "lurvik/lurvik.hpp"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s LEVEL SIZE NAME FRAMED ARCHIVE\n", argv[0]);
        return 2;
    }
    const int level = std::atoi(argv[1]);
    std::string framed;
    if (level < 0 || level > 9 || !fuzzing::readFile(argv[4], framed)) {
        std::fprintf(stderr, "%s: a level of 0..9 and a readable file are needed\n", argv[0]);
        return 2;
    }
    lurvik::MemorySink sink;
    {
        ArchiveOutput out(sink);
        const std::string header = "lurvik -" + std::to_string(level) + "\r\n" + argv[2] + "\t" + argv[3] + "\r\n\x1a";
        out.write(header.data(), header.size());
        MemoryStats stats;
        CodingRun run(level, stats);
        run.startEncoding(out);
        for (const char c : framed) run.encodeByte(static_cast<uint8_t>(c));
        run.flush();
        out.flush();
    }
    if (!fuzzing::writeFile(argv[5], sink.bytes.data(), sink.bytes.size())) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[5]);
        return 1;
    }
    return 0;
}
