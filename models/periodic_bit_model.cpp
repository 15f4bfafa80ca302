// The periodic bit model: predicts each bit from the bits at the same place one, two and three
// periods of 216 bytes back and the bits just coded. Its contexts change every bit, so its bit
// histories live in one small direct-indexed table instead of a hashed ContextMap.
#include "models/periodic_bit_model.h"

#include <memory>

#include "components/state_map.h"
#include "components/state_table.h"
#include "core/array.h"
#include "core/logistic.h"
#include "core/shared_state.h"

namespace {

struct PeriodicState {
    Array<uint8_t, 0> periodicStates{66048};  // 0..255, 256..511, 512..66047: one table per context
    StateMap maps[3];
    int32_t stateIndex[3] = {0, 0, 0};  // chosen at the previous bit
    uint32_t recentBits = 0;            // bit j: the bit j + 1 places back
    uint32_t bitsAt216 = 0;             // bit j: the bit 1720 + j places back
    uint32_t bitsAt432 = 0;             // bit j: the bit 3448 + j places back
    uint32_t bitsAt648 = 0;             // bit j: the bit 5176 + j places back
};

}  // namespace

void periodicBitModel(Mixer& m) {
    static std::unique_ptr<PeriodicState> state(new PeriodicState);
    PeriodicState& s = *state;
    uint8_t* states = s.periodicStates.data();
    for (int i = 0; i < 3; ++i)
        states[s.stateIndex[i]] = static_cast<uint8_t>(nextState(states[s.stateIndex[i]], lastBit));

    const uint32_t pos = static_cast<uint32_t>(bytePos);
    const int32_t shift = 7 - bitPos;
    s.recentBits = s.recentBits * 2 + static_cast<uint32_t>(lastBit);
    s.bitsAt216 = s.bitsAt216 * 2 + ((history[pos - 215u] >> shift) & 1u);
    s.bitsAt432 = s.bitsAt432 * 2 + ((history[pos - 431u] >> shift) & 1u);
    s.bitsAt648 = s.bitsAt648 * 2 + ((history[pos - 647u] >> shift) & 1u);

    const uint32_t r = s.recentBits, a = s.bitsAt216, b = s.bitsAt432, c = s.bitsAt648;
    s.stateIndex[0] = static_cast<int32_t>((r & 7) | ((a >> 4) & 0x38) | ((b >> 3) & 0xC0));
    s.stateIndex[1] =
        static_cast<int32_t>(((r & 1) | ((a >> 4) & 0x3E) | ((b >> 2) & 0x40) | ((c >> 1) & 0x80)) + 256);
    s.stateIndex[2] =
        static_cast<int32_t>(((r & 0x3F) ^ (a & 0x3FFE) ^ ((b << 2) & 0x7F00) ^ ((c << 5) & 0xF800)) + 512);

    for (int i = 0; i < 3; ++i) m.add(stretch(s.maps[i].predict(states[s.stateIndex[i]])));
}
