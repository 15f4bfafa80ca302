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
    explicit JpegModel(CodingState& state) : cs(state), parser(state) {}
    // Called once per coded bit, first of the models. Returns non-zero while JPEG scan data is
    // modelled (1 when it added its one input to m, else the byte's jpegActive with no input added).
    int32_t mix(MixerInputs& m);

private:
    CodingState& cs;
    JpegParser parser;
    std::unique_ptr<JpegContextModel> context;  // made at the first scan
};
