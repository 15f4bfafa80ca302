// periodicBitModel: predicts each bit from the bits one, two and three periods of 216 bytes back.
#pragma once
#include <cstdint>

#include "components/mixer.h"

void periodicBitModel(Mixer& m);
