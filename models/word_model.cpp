// The word model: hashes of the current word and the four words before it, a hash of all letters
// so far, and the column layout of lines, as the 20 contexts of one ContextMap.
#include "models/word_model.h"

#include "components/context_map.h"

WordModel::WordModel(CodingState& state)
    : cs(state), map(state, static_cast<int64_t>(state.memUnit()) * 16, 21) {}

// The state after the byte c, completed at position pos - 1.
FORCE_INLINE void WordModel::Words::advance(uint32_t c, uint32_t pos) {
    if (c >= 'A' && c <= 'Z') c += 32;
    if ((c >= 'a' && c <= 'z') || c >= 128) {
        word0 = word0 * 8416u + c;
        textHash = textHash * 15952u + c;
    } else if (word0 != 0) {
        word4 = word3 * 19u;
        word3 = word2 * 17u;
        word2 = word1 * 13u;
        word1 = word0 * 11u;
        word0 = 0;
    }
    if (c == 10) {
        prevNewline = lastNewline;
        lastNewline = static_cast<int32_t>(pos - 1u);
    }
}

// The contexts of a byte at position pos, in the order they are set: b[i] is the byte i back,
// byteAt(i) the byte at position i of the history.
template <class ByteAt, class Set>
FORCE_INLINE void WordModel::Words::contexts(uint32_t pos, const uint32_t* b, ByteAt byteAt, Set set) const {
    const int32_t sinceNewline = static_cast<int32_t>(pos - static_cast<uint32_t>(lastNewline));
    const uint32_t column = static_cast<uint32_t>(sinceNewline < 255 ? sinceNewline : 255);
    const uint32_t above = byteAt(static_cast<uint32_t>(prevNewline) + column);
    const uint32_t h = word0 * 271u + b[1];

    set(h);
    set(word0);
    set(word1 + h);
    set(word1 * 31u + word0);
    set(word1 + h + word2 * 29u);
    set(textHash & 0xFFFFFFu);
    set(textHash & 0xFFFFFu);
    set(word2 + h);
    set(word3 + h);
    set(word4 + h);
    set(b[4] + 256u * b[2]);
    set(b[3] + 256u * b[4]);
    set(b[1] + 256u * b[3] + 65536u * b[5]);
    set(b[2] + 256u * b[4] + 65536u * b[6]);
    set(word1 + h + word3);
    set(h + word2 + word3);
    set(above + 256u * b[1] + 65536u * column);
    set(above + 256u * b[1]);
    set(b[1] + 256u * column);
    set(column);
}

void WordModel::mix(MixerInputs& m) {
    if (cs.bitPos == 0) {
        const uint32_t pos = static_cast<uint32_t>(cs.bytePos);
        words_.advance(cs.last4 & 0xFF, pos);
        uint32_t b[7];
        for (int i = 1; i <= 6; ++i) b[i] = static_cast<uint32_t>(cs.byteBack(i));
        words_.contexts(
            pos, b, [&](uint32_t i) { return static_cast<uint32_t>(cs.history[i]); },
            [&](uint32_t cx) { map.set(cx); });
    }
    map.mix(m);
    // The next byte's contexts after each byte c it may follow: their first elements are asked for
    // ahead of their lookups.
    cs.forEachAheadByte([&](uint32_t c) {
        const uint32_t pos = static_cast<uint32_t>(cs.bytePos) + 1u;
        Words next = words_;
        next.advance(c, pos);
        uint32_t b[7];
        b[1] = c;
        for (int i = 2; i <= 6; ++i) b[i] = static_cast<uint32_t>(cs.byteBack(i - 1));
        next.contexts(
            pos, b, [&](uint32_t i) { return i == pos - 1u ? c : static_cast<uint32_t>(cs.history[i]); },
            map.prefetcher());
    });
}
