// Helpers for the transform tests: temporary files holding given bytes, and a fresh segment and
// x86 decoder state reading a framed stream raw (as verification does while compressing).
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/arithmetic_coder.h"
#include "transforms/segment_framing.h"
#include "transforms/x86_transform.h"

namespace transform_testing {

using Bytes = std::vector<uint8_t>;

inline int32_t noPredictor() { return 2048; }

// A temporary file holding bytes, positioned at its start.
inline FILE* fileWith(const Bytes& bytes) {
    FILE* f = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

// Everything from the file's start to its end.
inline Bytes contentsOf(FILE* f) {
    Bytes out;
    std::rewind(f);
    for (int c; (c = std::getc(f)) != EOF;) out.push_back(static_cast<uint8_t>(c));
    return out;
}

inline void resetDecoders() {
    segType = segRemaining = 0;
    x86WindowCount = x86Offset = x86Size = x86Begin = 0;
    for (uint8_t& b : x86Window) b = 0;
}

// Decodes n bytes of a framed stream through decodeSegments, from fresh decoder state.
inline Bytes decodeFramed(const Bytes& framed, size_t n) {
    resetDecoders();
    FILE* in = fileWith(framed);
    Bytes out;
    {
        ArithmeticCoder coder(0, nullptr, noPredictor);
        coder.verifyInput = in;
        for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(decodeSegments(coder)));
    }
    std::fclose(in);
    return out;
}

// The framed stream of the whole of data.
inline Bytes frame(const Bytes& data) {
    FILE* in = fileWith(data);
    FILE* out = std::tmpfile();
    encodeSegments(in, out, static_cast<int64_t>(data.size()));
    Bytes framed = contentsOf(out);
    std::fclose(in);
    std::fclose(out);
    return framed;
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
