// The periodic bit model: predicts each bit from the bits at the same place one, two and three
// periods of 216 bytes back and the bits just coded. Its contexts change every bit, so its bit
// histories live in one small direct-indexed table instead of a hashed ContextMap.
#include "models/periodic_bit_model.h"

#include "components/state_table.h"
#include "core/logistic.h"

PeriodicBitModel::PeriodicBitModel(CodingState& state)
    : cs(state), periodicStates(state.memory, 66048), maps{StateMap(state), StateMap(state), StateMap(state)} {}

void PeriodicBitModel::mix(MixerInputs& m) {
    uint8_t* states = periodicStates.data();
    for (int i = 0; i < 3; ++i)
        states[stateIndex[i]] = static_cast<uint8_t>(nextState(states[stateIndex[i]], cs.lastBit));

    const uint32_t pos = static_cast<uint32_t>(cs.bytePos);
    const int32_t shift = 7 - cs.bitPos;
    recentBits = recentBits * 2 + static_cast<uint32_t>(cs.lastBit);
    bitsAt216 = bitsAt216 * 2 + ((cs.history[pos - 215u] >> shift) & 1u);
    bitsAt432 = bitsAt432 * 2 + ((cs.history[pos - 431u] >> shift) & 1u);
    bitsAt648 = bitsAt648 * 2 + ((cs.history[pos - 647u] >> shift) & 1u);

    const uint32_t r = recentBits, a = bitsAt216, b = bitsAt432, c = bitsAt648;
    stateIndex[0] = static_cast<int32_t>((r & 7) | ((a >> 4) & 0x38) | ((b >> 3) & 0xC0));
    stateIndex[1] =
        static_cast<int32_t>(((r & 1) | ((a >> 4) & 0x3E) | ((b >> 2) & 0x40) | ((c >> 1) & 0x80)) + 256);
    stateIndex[2] =
        static_cast<int32_t>(((r & 0x3F) ^ (a & 0x3FFE) ^ ((b << 2) & 0x7F00) ^ ((c << 5) & 0xF800)) + 512);

    for (int i = 0; i < 3; ++i) m.add(stretch(maps[i].predict(states[stateIndex[i]])));
}
