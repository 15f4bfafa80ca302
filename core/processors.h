// The processors this process may run on, and whether they are a virtual machine's.
#pragma once
#include <cstdint>

// The processors in the process's affinity mask (what the hardware reports where there is none);
// at least 1.
int32_t usableProcessors();

// Whether the processor says that it runs under a hypervisor (CPUID leaf 1, ECX bit 31): a virtual
// machine's processors, which the host may move between its cores and caches while a run goes on.
// False where the processor cannot say.
bool runsUnderHypervisor();
