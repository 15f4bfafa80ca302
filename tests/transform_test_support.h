// Helpers for the transform tests: given bytes read through a SourceReader, scratch files read
// back, and fresh segment and x86 decoders reading a framed stream raw (as verification does
// while compressing).
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "core/memory_stats.h"
#include "core/scratch_file.h"
#include "core/source_reader.h"
#include "lurvik/lurvik.hpp"
#include "transforms/segment_framing.h"
#include "transforms/x86_transform.h"

namespace transform_testing {

using Bytes = std::vector<uint8_t>;

// A copy of bytes as an entry's source, read through a SourceReader from the start.
struct Input {
    explicit Input(Bytes b) : bytes(std::move(b)), source(bytes.data(), bytes.size()), reader(source) {}
    Bytes bytes;
    lurvik::MemorySource source;
    SourceReader reader;
};

// Everything from the scratch file's start to its end.
inline Bytes contentsOf(ScratchFile& f) {
    Bytes out;
    f.rewind();
    for (int c; (c = f.get()) >= 0;) out.push_back(static_cast<uint8_t>(c));
    return out;
}

// The next framed byte from a stream in memory, -1 beyond its end (as a run's verify input).
struct ByteFeed {
    explicit ByteFeed(const Bytes& b) : bytes(b) {}
    int operator()() { return pos < bytes.size() ? bytes[pos++] : -1; }
    const Bytes& bytes;
    size_t pos = 0;
};

// Decodes n bytes of a framed stream through a fresh SegmentDecoder.
inline Bytes decodeFramed(const Bytes& framed, size_t n) {
    SegmentDecoder decoder;
    ByteFeed next(framed);
    Bytes out;
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(decoder.decode(next)));
    return out;
}

// The framed stream of the whole of data; the scratch tables are counted in stats when given.
inline Bytes frame(const Bytes& data, MemoryStats* stats = nullptr) {
    Input in(data);
    ScratchFile out;
    encodeSegments(in.reader, out, static_cast<int64_t>(data.size()), stats);
    return contentsOf(out);
}

struct Segment {
    int type;
    uint32_t length;
};

// The segment headers of a framed stream (x86 payloads are 8 bytes longer than their length).
inline std::vector<Segment> segmentsOf(const Bytes& framed) {
    std::vector<Segment> out;
    size_t p = 0;
    while (p + 5 <= framed.size()) {
        const uint32_t length = uint32_t(framed[p + 1]) << 24 | uint32_t(framed[p + 2]) << 16 |
                                uint32_t(framed[p + 3]) << 8 | framed[p + 4];
        out.push_back(Segment{framed[p], length});
        p += 5 + length + (framed[p] == 2 ? 8 : 0);
    }
    return out;
}

}  // namespace transform_testing
