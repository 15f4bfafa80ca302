// distanceModel: distances to the last zero byte, space and line end, with the last byte.
#pragma once
#include <cstdint>

#include "components/mixer.h"

void distanceModel(Mixer& m);
