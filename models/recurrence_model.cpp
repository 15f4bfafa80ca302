// Placeholder until the model lands: adds no input.
#include "models/recurrence_model.h"

void recurrenceModel(Mixer& m) {
    (void)m;
}
