// JpegModel: recognises baseline JPEG images in the coded bytes, decodes their Huffman codes bit by
// bit and predicts the scan data.
#pragma once
#include <cstdint>
#include <memory>

#include "components/mixer.h"
#include "core/coding_state.h"
#include "models/jpeg_context_model.h"
#include "models/jpeg_parser.h"

class JpegModel {
public:
    // With deferMixing, the last stage of the prediction step (models/jpeg_mixing.h) is left to
    // the caller, who runs it on bit() after every mix() and fills in the input added for it.
    explicit JpegModel(CodingState& state, bool deferMixing = false)
        : cs(state), parser(state), deferMixing_(deferMixing) {}
    // Called once per coded bit, first of the models. Returns non-zero while JPEG scan data is
    // modelled (1 when it added its one input to m, else the byte's jpegActive with no input added).
    FORCE_INLINE int32_t mix(MixerInputs& m) {
        // Nearly every bit of other data: the parser has nothing to do, and its call is saved.
        if (parser.idle()) {
            bit_.mode = JpegBit::None;
            return parser.active();
        }
        return mixStep(m);
    }
    // deferMixing: what the last stage takes for the bit of the last mix().
    const JpegBit& bit() const { return bit_; }
    // After mix() at a byte's first bit: what mix() returns at the byte's other bits, as far as it
    // is known then: 1 non-zero at every one (the byte is scan data), 0 zero at every one (no image
    // is being parsed), -1 not known (a header or a scan may start or end within the byte).
    int32_t restOfByte() const { return parser.active() ? 1 : parser.jpegState == 0 ? 0 : -1; }

private:
    int32_t mixStep(MixerInputs& m);

    CodingState& cs;
    JpegParser parser;
    std::unique_ptr<JpegContextModel> context;  // made at the first scan
    const bool deferMixing_;
    JpegBit bit_;
};
