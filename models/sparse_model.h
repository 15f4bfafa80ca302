// sparseModel: contexts that skip bytes or keep only some of their bits.
#pragma once
#include <cstdint>

#include "components/mixer.h"

void sparseModel(Mixer& m, int32_t matchLenLog, int32_t knownOrder);

// The class of byte c (0..255) in the class history: 0 even, 1 odd letter, 2 odd punctuation,
// 3 odd white space (09 0B 0D), 4 any other odd value.
int32_t byteClass(int32_t c);
