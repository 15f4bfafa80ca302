// encodeX86: the operand rewrite of CALL/JMP displacements (its inverse, X86Decoder, is inline).
//
// The encoder works on 64 KiB blocks from their end towards their start, so that the forward
// decoder always tests a restored opcode byte and a still-rewritten top operand byte.
#include "transforms/x86_transform.h"

#include "core/quit.h"

namespace {
void putBigEndian(uint32_t v, ScratchFile& out) {
    for (int shift = 24; shift >= 0; shift -= 8) out.put(static_cast<int>((v >> shift) & 255));
}
}  // namespace

void encodeX86(SourceReader& in, ScratchFile& out, int64_t length, int64_t begin, MemoryStats* stats) {
    putBigEndian(static_cast<uint32_t>(length), out);
    putBigEndian(static_cast<uint32_t>(begin), out);
    Array<uint8_t, 0> buffer(stats, 0x10000);
    for (int64_t off = 0; off < length; off += 0x10000) {
        const int32_t m = static_cast<int32_t>(length - off < 0x10000 ? length - off : 0x10000);
        if (in.read(buffer.data(), static_cast<size_t>(m)) != static_cast<size_t>(m)) quit("encode_exe read error");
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
        out.write(buffer.data(), static_cast<size_t>(m));
    }
}
