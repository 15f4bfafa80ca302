// wordModel: contexts of the current and previous words and of the line layout.
#pragma once
#include <cstdint>

#include "components/mixer.h"

void wordModel(Mixer& m);
