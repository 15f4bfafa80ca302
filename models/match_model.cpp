// The match model: remembers, per hash of the last few bytes, the position that followed their
// last occurrence; when the current context was seen before, it predicts that the byte which
// followed then comes again, bit by bit, until a bit disagrees.
//
// matchLen is at most 65534 whenever inputs are computed; 0 means no match is active.
#include "models/match_model.h"

#include "core/logistic.h"

MatchModel::MatchModel(CodingState& state)
    : cs(state), matchTable(state.memory, state.memUnit()), map(state, 0x20000) {}

int32_t MatchModel::mix(MixerInputs& m) {
    // The hash after byte c: the byte comes in last, so the bytes that share their high bits have
    // their entries side by side.
    const auto hashAfter = [this](uint32_t c) { return (matchHash * 7976u + c + 1u) & (cs.memUnit() - 1); };
    if (cs.bitPos == 0) {
        matchHash = hashAfter(static_cast<uint32_t>(cs.byteBack(1)));
        if (matchLen > 0) {
            ++matchLen;
            ++matchPtr;
        } else {
            matchPtr = matchTable[matchHash];
            if (matchPtr != 0 &&
                static_cast<int32_t>(static_cast<uint32_t>(cs.bytePos) - static_cast<uint32_t>(matchPtr)) <
                    static_cast<int32_t>(cs.history.size())) {
                while (matchLen < 65534 &&
                       cs.byteBack(matchLen + 1) ==
                           cs.history[static_cast<uint32_t>(matchPtr) - static_cast<uint32_t>(matchLen) - 1u])
                    ++matchLen;
            }
        }
        matchTable[matchHash] = cs.bytePos;
        reportedLen = matchLen;
        map.set(static_cast<uint32_t>(cs.bytePos));
    }
    if (matchLen > 65534) matchLen = 65534;
    if (cs.bitPos == 4) {
        // The next byte's hash entry is one of 16 in a row, known from the four bits coded so far:
        // the line(s) they lie on are asked for now, so that the next lookup and store find them.
        const uint32_t high = static_cast<uint32_t>(cs.partialByte & 15) << 4;
        PREFETCH(&matchTable[hashAfter(high)]);
        PREFETCH(&matchTable[hashAfter(high + 15u)]);
        // The map's row is the position's: the entries of this byte's last three bits (from 32 on,
        // a line each or more) and those of the next byte's first five bits.
        map.prefetch(static_cast<uint32_t>(cs.bytePos), 32, 256);
        map.prefetch(static_cast<uint32_t>(cs.bytePos) + 1u, 1, 32);
    }

    int32_t sign = 0;
    const int32_t b = cs.history[static_cast<uint32_t>(matchPtr)];
    if (matchLen > 0 && cs.byteBack(1) == cs.history[static_cast<uint32_t>(matchPtr) - 1u] &&
        ((b + 256) >> (8 - cs.bitPos)) == cs.partialByte) {
        sign = ((b >> (7 - cs.bitPos)) & 1) ? 1 : -1;
    } else {
        matchLen = 0;
    }
    if (cs.bitPos == 6 && matchLen == 0) {
        // No match to follow: the next byte looks one up, and the entry is one of four known now;
        // the history where each points is asked for, for the comparison of the contexts.
        const uint32_t high = static_cast<uint32_t>(cs.partialByte & 63) << 2;
        for (uint32_t j = 0; j < 4; ++j) {
            const int32_t ptr = matchTable[hashAfter(high + j)];
            PREFETCH(&cs.history[static_cast<uint32_t>(ptr) - 1u]);
        }
    }
    m.add(ilog(matchLen) * sign * 4);
    m.add((matchLen < 32 ? matchLen : 32) * sign * 64);
    map.mix(m);
    return reportedLen;
}
