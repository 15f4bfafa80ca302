// jpegModel: recognises baseline JPEG images in the coded bytes, decodes their Huffman codes bit by bit and predicts the scan data.
#pragma once
#include <cstdint>

#include "components/mixer.h"

// Called once per coded bit, first of the models. Returns non-zero while JPEG scan data is modelled
// (1 when it added its one input to m, else the byte's jpegActive with no input added).
int32_t jpegModel(Mixer& m);
