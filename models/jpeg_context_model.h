// JpegContextModel: the prediction step for JPEG scan bits. 19 hashed contexts of the coefficient
// being coded and the code bits read so far, bit histories in a bucket table, its own Mixer and two
// APMs; the result is one input of the main Mixer.
#pragma once
#include <cstdint>

#include "components/apm.h"
#include "components/bucket_hash.h"
#include "components/mixer.h"
#include "components/state_map.h"
#include "core/array.h"
#include "core/coding_state.h"
#include "models/jpeg_parser.h"

class JpegContextModel {
public:
    static constexpr int kContexts = 19;

    explicit JpegContextModel(CodingState& state);

    // Trains on lastBit, then adds one input to m for the next bit. Returns false (adding nothing)
    // when the parser's position lies outside the coefficient range; the caller then stops the image.
    bool predict(const JpegParser& parser, MixerInputs& m);

private:
    CodingState& cs;
    BH<9> table;                         // 7 bit histories per bucket: a tree over up to 3 code bits
    Array<uint32_t, 0> contexts;         // hashes of the current group of code bits
    Array<uint8_t*, 0> slots;            // bit history of each context for the current bit
    StateMap stateMaps[kContexts];
    Mixer mixer;
    APM apm1;
    APM apm2;
    int32_t slotPhase = 2;  // bits of the current group already coded: 0, 1 or 2
};

// The column (horizontal frequency) and row (vertical frequency) of each zig-zag index.
extern const uint8_t zigzagColumn[64];
extern const uint8_t zigzagRow[64];
