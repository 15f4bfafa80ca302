// The processors this process may run on.
#pragma once
#include <cstdint>

// The processors in the process's affinity mask (what the hardware reports where there is none);
// at least 1.
int32_t usableProcessors();
