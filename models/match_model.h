// matchModel: predicts the byte that followed the most recent earlier occurrence of the current context.
#pragma once
#include <cstdint>

#include "components/mixer.h"

// Called once per coded bit at levels 1..9; adds three inputs and returns the match length 0..65535.
int32_t matchModel(Mixer& m);
