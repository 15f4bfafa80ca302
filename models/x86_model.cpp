// Placeholder until the model lands: adds no input.
#include "models/x86_model.h"

void x86Model(Mixer& m) {
    (void)m;
}
