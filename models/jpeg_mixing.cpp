// The JPEG model's last stage run from a JpegBit made elsewhere.
#include "models/jpeg_mixing.h"

#include <cstring>

int32_t JpegMixing::run(const JpegBit& bit) {
    train();
    if (bit.mode != JpegBit::Mix) return 0;
    std::memcpy(claimInputs(), bit.inputs, sizeof bit.inputs);
    return predict(bit.coefIndex, bit.mcuPos, bit.apm1Context, bit.apm2Context);
}
