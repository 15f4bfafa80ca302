// imageModel: recognises uncompressed BMP and TIFF images in the coded bytes and predicts their pixels.
#pragma once
#include <cstdint>

#include "components/mixer.h"

// Called once per coded bit; returns rowBytes while an image is coded (adding 6 + 6 * setCount inputs),
// else 0 with no input.
int32_t imageModel(Mixer& m);
