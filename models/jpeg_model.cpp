// Placeholder until the model lands: adds no input.
#include "models/jpeg_model.h"

int32_t jpegModel(Mixer& m) {
    (void)m;
    return 0;
}
