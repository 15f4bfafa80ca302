// Placeholder until the model lands: adds no input.
#include "models/indirect_model.h"

void indirectModel(Mixer& m, int32_t matchLenLog, int32_t knownOrder) {
    (void)m;
    (void)matchLenLog;
    (void)knownOrder;
}
