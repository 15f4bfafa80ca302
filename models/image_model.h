// ImageModel: recognises uncompressed BMP and TIFF images in the coded bytes and predicts their pixels.
#pragma once
#include <cstdint>

#include "components/context_map.h"
#include "components/mixer.h"
#include "components/small_stationary_context_map.h"
#include "core/coding_state.h"

class ImageModel {
public:
    explicit ImageModel(CodingState& state);
    // Called once per coded bit; returns rowBytes while an image is coded (adding 6 + 6 * setCount
    // inputs), else 0 with no input.
    FORCE_INLINE int32_t mix(MixerInputs& m) {
        // Within a byte and past the image (nearly every bit of other data): nothing to do.
        if (cs.bitPos != 0 && cs.bytePos > imageEnd) {
            rowBytes = 0;
            return 0;
        }
        return mixStep(m);
    }

private:
    int32_t mixStep(MixerInputs& m);
    void checkBmp();
    void tiffSteps();
    void setContexts();

    CodingState& cs;
    SmallStationaryContextMap small1, small2, small3, small4, small5, small6;
    ContextMap imageMap;
    int32_t rowBytes = 0;   // bytes per row of the current image, 0 when there is none
    int32_t imageEnd = 0;   // last byte position at which the model is active
    int32_t tiffStart = 0;  // position just after a pending little-endian TIFF signature, 0 = none
};
