// The match model: remembers, per hash of the last few bytes, the position that followed their
// last occurrence; when the current context was seen before, it predicts that the byte which
// followed then comes again, bit by bit, until a bit disagrees.
//
// matchLen is at most 65534 whenever inputs are computed; 0 means no match is active.
#include "models/match_model.h"

#include <memory>

#include "components/small_stationary_context_map.h"
#include "core/array.h"
#include "core/logistic.h"
#include "core/shared_state.h"

namespace {
struct MatchState {
    Array<int32_t, 0> matchTable{memUnit()};  // hash -> bytePos after its last occurrence, 0 = none
    SmallStationaryContextMap map{0x20000};
    uint32_t matchHash = 0;  // below memUnit after its first update
    int32_t matchPtr = 0;    // history position of the predicted byte
    int32_t matchLen = 0;
    int32_t reportedLen = 0;
};
}  // namespace

int32_t matchModel(Mixer& m) {
    static std::unique_ptr<MatchState> state(new MatchState);
    MatchState& s = *state;
    if (bitPos == 0) {
        s.matchHash = (s.matchHash * 7976u + static_cast<uint32_t>(byteBack(1)) + 1u) & (memUnit() - 1);
        if (s.matchLen > 0) {
            ++s.matchLen;
            ++s.matchPtr;
        } else {
            s.matchPtr = s.matchTable[s.matchHash];
            if (s.matchPtr != 0 &&
                static_cast<int32_t>(static_cast<uint32_t>(bytePos) - static_cast<uint32_t>(s.matchPtr)) <
                    static_cast<int32_t>(history.size())) {
                while (s.matchLen < 65534 &&
                       byteBack(s.matchLen + 1) ==
                           history[static_cast<uint32_t>(s.matchPtr) - static_cast<uint32_t>(s.matchLen) - 1u])
                    ++s.matchLen;
            }
        }
        s.matchTable[s.matchHash] = bytePos;
        s.reportedLen = s.matchLen;
        s.map.set(static_cast<uint32_t>(bytePos));
    }
    if (s.matchLen > 65534) s.matchLen = 65534;

    int32_t sign = 0;
    const int32_t b = history[static_cast<uint32_t>(s.matchPtr)];
    if (s.matchLen > 0 && byteBack(1) == history[static_cast<uint32_t>(s.matchPtr) - 1u] &&
        ((b + 256) >> (8 - bitPos)) == partialByte) {
        sign = ((b >> (7 - bitPos)) & 1) ? 1 : -1;
    } else {
        s.matchLen = 0;
    }
    m.add(ilog(s.matchLen) * sign * 4);
    m.add((s.matchLen < 32 ? s.matchLen : 32) * sign * 64);
    s.map.mix(m);
    return s.reportedLen;
}
