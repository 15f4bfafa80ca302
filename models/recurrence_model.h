// recurrenceModel: how long ago the last byte and byte pair occurred, with order-1 and order-2 contexts.
#pragma once
#include <cstdint>

#include "components/mixer.h"

void recurrenceModel(Mixer& m);
