// Placeholder until the model lands: adds no input.
#include "models/sparse_model.h"

void sparseModel(Mixer& m, int32_t matchLenLog, int32_t knownOrder) {
    (void)m;
    (void)matchLenLog;
    (void)knownOrder;
}
