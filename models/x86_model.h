// x86Model: opcode contexts for machine code inside x86 segments.
#pragma once
#include <cstdint>

#include "components/mixer.h"

void x86Model(Mixer& m);
