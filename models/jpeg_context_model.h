// JpegContextModel: the prediction step for JPEG scan bits. 19 hashed contexts of the coefficient
// being coded and the code bits read so far, bit histories in a bucket table, its own Mixer and two
// APMs (models/jpeg_mixing.h); the result is one input of the main Mixer.
#pragma once
#include <cstdint>
#include <memory>

#include "components/bucket_hash.h"
#include "components/mixer_inputs.h"
#include "components/state_map.h"
#include "core/array.h"
#include "core/coding_state.h"
#include "models/jpeg_mixing.h"
#include "models/jpeg_parser.h"

class JpegContextModel {
public:
    static constexpr int kContexts = 19;

    // With bit, the last stage is left to the owner of bit: every predict() writes there what it
    // takes, and adds 0 to m for it to fill in. Without, the model runs the stage itself.
    explicit JpegContextModel(CodingState& state, JpegBit* bit = nullptr);

    // Trains on lastBit, then adds one input to m for the next bit. Returns false (adding nothing)
    // when the parser's position lies outside the coefficient range; the caller then stops the image.
    bool predict(const JpegParser& parser, MixerInputs& m);

private:
    // The bit histories of the current bit learn lastBit.
    void learnBit();

    CodingState& cs;
    BH<9> table;                         // 7 bit histories per bucket: a tree over up to 3 code bits
    Array<uint32_t, 0> contexts;         // hashes of the current group of code bits
    Array<uint8_t*, 0> slots;            // bit history of each context for the current bit
    // The contexts' StateMaps in one block, counted as the 19 of them: context i's 256 entries at
    // i * 256, and the entry each chose at the last bit.
    Array<uint16_t, 0> stateMaps;
    int32_t current_[kContexts] = {};
    std::unique_ptr<JpegMixing> mixing;  // null when the stage is run elsewhere
    JpegBit* const bit_;
    int32_t slotPhase = 2;  // bits of the current group already coded: 0, 1 or 2
};

// The column (horizontal frequency) and row (vertical frequency) of each zig-zag index.
extern const uint8_t zigzagColumn[64];
extern const uint8_t zigzagRow[64];
