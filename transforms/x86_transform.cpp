// encodeX86 and decodeX86Byte: the operand rewrite of CALL/JMP displacements and its inverse.
//
// The encoder works on 64 KiB blocks from their end towards their start, so that the forward
// decoder always tests a restored opcode byte and a still-rewritten top operand byte.
#include "transforms/x86_transform.h"

#include "core/array.h"
#include "core/quit.h"

uint8_t x86Window[5] = {0, 0, 0, 0, 0};
int32_t x86WindowCount = 0;
int32_t x86Offset = 0;
int32_t x86Size = 0;
int32_t x86Begin = 0;

namespace {
// Repeats bit 24 in bits 25..31.
inline uint32_t signExtend25(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v << 7) >> 7); }

void putBigEndian(uint32_t v, FILE* out) {
    for (int shift = 24; shift >= 0; shift -= 8) std::putc(static_cast<int>((v >> shift) & 255), out);
}

uint32_t readBigEndian(ArithmeticCoder& coder) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint32_t>(coder.decodeByte() & 255);
    return v;
}
}  // namespace

void encodeX86(FILE* in, FILE* out, int64_t length, int64_t begin) {
    putBigEndian(static_cast<uint32_t>(length), out);
    putBigEndian(static_cast<uint32_t>(begin), out);
    Array<uint8_t, 0> buffer(0x10000);
    for (int64_t off = 0; off < length; off += 0x10000) {
        const int32_t m = static_cast<int32_t>(length - off < 0x10000 ? length - off : 0x10000);
        if (std::fread(buffer.data(), 1, static_cast<size_t>(m), in) != static_cast<size_t>(m))
            quit("encode_exe read error");
        for (int32_t i = m - 1; i >= 4; --i) {
            if ((buffer[i - 4] & 0xFE) == 0xE8 && ((buffer[i] + 1) & 0xFE) == 0) {
                uint32_t v = buffer[i - 3] | buffer[i - 2] << 8 | buffer[i - 1] << 16 |
                             static_cast<uint32_t>(buffer[i]) << 24;
                v += static_cast<uint32_t>(off + begin + i + 1);
                v = signExtend25(v);
                buffer[i - 3] = static_cast<uint8_t>(v);
                buffer[i - 2] = static_cast<uint8_t>(v >> 8);
                buffer[i - 1] = static_cast<uint8_t>(v >> 16);
                buffer[i] = static_cast<uint8_t>(v >> 24);
            }
        }
        std::fwrite(buffer.data(), 1, static_cast<size_t>(m), out);
    }
}

int decodeX86Byte(ArithmeticCoder& coder) {
    // Sizes compare unsigned: a damaged header with its sign bit set must not leave the window
    // empty (valid sizes are below 2^31, where both comparisons agree).
    while (x86Offset == x86Size && x86WindowCount == 0) {
        x86Offset = 0;
        x86Size = static_cast<int32_t>(readBigEndian(coder));
        x86Begin = static_cast<int32_t>(readBigEndian(coder));
    }
    while (static_cast<uint32_t>(x86Offset) < static_cast<uint32_t>(x86Size) && x86WindowCount < 5) {
        for (int k = 4; k > 0; --k) x86Window[k] = x86Window[k - 1];
        x86Window[0] = static_cast<uint8_t>(coder.decodeByte());
        ++x86WindowCount;
        ++x86Offset;
    }
    const uint32_t offset = static_cast<uint32_t>(x86Offset);
    if (x86WindowCount == 5 && (x86Window[4] & 0xFE) == 0xE8 && ((x86Window[0] + 1) & 0xFE) == 0 &&
        (((offset - 1) ^ (offset - 5)) >> 16) == 0) {
        uint32_t v =
            x86Window[3] | x86Window[2] << 8 | x86Window[1] << 16 | static_cast<uint32_t>(x86Window[0]) << 24;
        v -= offset + static_cast<uint32_t>(x86Begin);
        v = signExtend25(v);
        x86Window[3] = static_cast<uint8_t>(v);
        x86Window[2] = static_cast<uint8_t>(v >> 8);
        x86Window[1] = static_cast<uint8_t>(v >> 16);
        x86Window[0] = static_cast<uint8_t>(v >> 24);
    }
    --x86WindowCount;
    return x86Window[x86WindowCount];
}
