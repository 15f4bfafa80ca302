// recurrenceModel: how long ago the last byte and byte pair occurred, with order-1 and order-2 contexts.
#pragma once
#include <cstdint>

#include "components/mixer.h"

void recurrenceModel(Mixer& m);

// The logarithmic bucket of a pair distance d: ilog(d) below 0x10000, ilog(d >> 8) + 128 below
// 0x1000000, ilog(d >> 16) + 256 above.
int32_t pairDistanceBucket(uint32_t d);
