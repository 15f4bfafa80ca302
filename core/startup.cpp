// The objects that live for the whole run, defined in one place so that they are built in order:
// memory counters and clock first, then history, then the Ilog and Stretch tables.
#include <ctime>

#include "core/logistic.h"
#include "core/memory_stats.h"
#include "core/shared_state.h"

int64_t allocatedBytes = 0;
int64_t peakBytes = 0;

int64_t processClockMs() { return static_cast<int64_t>(std::clock()) * 1000 / CLOCKS_PER_SEC; }

int64_t startTime = processClockMs();

int32_t level = 5;
int32_t lastBit = 0;
int32_t partialByte = 1;
uint32_t last4 = 0;
int32_t bitPos = 0;
int32_t bytePos = 0;
Buf history;

Ilog ilogTable;
Stretch stretchTable;

void resetSharedState() {
    lastBit = 0;
    partialByte = 1;
    last4 = 0;
    bitPos = 0;
    bytePos = 0;
}
