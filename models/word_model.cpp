// Placeholder until the model lands: adds no input.
#include "models/word_model.h"

void wordModel(Mixer& m) {
    (void)m;
}
