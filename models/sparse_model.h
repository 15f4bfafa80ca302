// sparseModel: contexts that skip bytes or keep only some of their bits.
#pragma once
#include <cstdint>

#include "components/mixer.h"

void sparseModel(Mixer& m, int32_t matchLenLog, int32_t knownOrder);
