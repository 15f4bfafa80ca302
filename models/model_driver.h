// ModelDriver: computes the main Mixer's probability for every coded bit from all models.
#pragma once
#include <cstdint>

// Called once per coded bit, after the shared state has been advanced. Returns 0..4095.
int32_t modelDriver();
