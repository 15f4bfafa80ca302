// Placeholder until the model lands: adds no input.
#include "models/periodic_bit_model.h"

void periodicBitModel(Mixer& m) {
    (void)m;
}
