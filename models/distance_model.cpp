// Placeholder until the model lands: adds no input.
#include "models/distance_model.h"

void distanceModel(Mixer& m) {
    (void)m;
}
