// The 256-state bit-history machine. Row s: next state after a 0, after a 1, zeros, ones.
// State 0 is the empty history; rows 253..255 are all zero and no row leads to them.
#pragma once
#include <cstdint>

#include "core/platform.h"

extern const uint8_t stateTable[256][4];

// REQUIRES: 0 <= s <= 255, y is 0 or 1.
FORCE_INLINE int32_t nextState(int32_t s, int32_t y) { return stateTable[s][y]; }
