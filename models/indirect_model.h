// indirectModel: contexts from the bytes that followed the last byte and byte pair before.
#pragma once
#include <cstdint>

#include "components/mixer.h"

void indirectModel(Mixer& m, int32_t matchLenLog, int32_t knownOrder);
