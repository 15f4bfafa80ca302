// X86Model: opcode contexts for machine code inside x86 segments.
#pragma once
#include <cstdint>

#include "components/context_map.h"
#include "components/mixer.h"
#include "core/coding_state.h"

class X86Model {
public:
    explicit X86Model(CodingState& state);
    void mix(MixerInputs& m);

private:
    CodingState& cs;
    ContextMap map;
};

// The context for an opcode supposed i + 1 bytes back (i = 0..11): prefix flags of the two bytes
// before it in bits 0..3, the opcode in 4..11, the next byte AND 0xC7 in 12..19 (0 for i = 0),
// b in 20..27. Reads the history at bytePos.
uint32_t opcodeContext(const CodingState& cs, int32_t i, uint32_t b);
