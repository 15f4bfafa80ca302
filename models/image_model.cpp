// Placeholder until the model lands: never active.
#include "models/image_model.h"

int32_t imageModel(Mixer& m) {
    (void)m;
    return 0;
}
