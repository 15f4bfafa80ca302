// The word model: hashes of the current word and the four words before it, a hash of all letters
// so far, and the column layout of lines, as the 20 contexts of one ContextMap.
#include "models/word_model.h"

#include "components/context_map.h"


WordModel::WordModel(CodingState& state) : cs(state), map(state, static_cast<int64_t>(state.memUnit()) * 16, 21) {}

void WordModel::mix(MixerInputs& m) {
    if (cs.bitPos == 0) {
        uint32_t c = cs.last4 & 0xFF;
        // Only the hashes see the folded letter; b[1] below keeps the case.
        if (c >= 'A' && c <= 'Z') c += 32;
        if ((c >= 'a' && c <= 'z') || c >= 128) {
            // 8416 is 32 * 263, so each step moves older letters up five bits and, modulo 2^32,
            // only the last seven count. With 16 * 997, textHash keeps eight.
            word0 = word0 * 8416u + c;
            textHash = textHash * 15952u + c;
        } else if (word0 != 0) {
            word4 = word3 * 19u;
            word3 = word2 * 17u;
            word2 = word1 * 13u;
            word1 = word0 * 11u;
            word0 = 0;
        }
        const uint32_t pos = static_cast<uint32_t>(cs.bytePos);
        if (c == 10) {
            prevNewline = lastNewline;
            lastNewline = static_cast<int32_t>(pos - 1u);
        }
        const int32_t sinceNewline = static_cast<int32_t>(pos - static_cast<uint32_t>(lastNewline));
        const uint32_t column = static_cast<uint32_t>(sinceNewline < 255 ? sinceNewline : 255);
        // With newlines at 100 and 120 and pos 125, column is 5 and this reads position 105, the
        // byte above the one that comes next.
        const uint32_t above = cs.history[static_cast<uint32_t>(prevNewline) + column];

        uint32_t b[7];
        for (int i = 1; i <= 6; ++i) b[i] = static_cast<uint32_t>(cs.byteBack(i));
        const uint32_t h = word0 * 271u + b[1];

        map.set(h);
        map.set(word0);
        map.set(word1 + h);
        map.set(word1 * 31u + word0);
        map.set(word1 + h + word2 * 29u);
        // The masks shorten the reach of textHash to its last six letters here and five in the
        // next call.
        map.set(textHash & 0xFFFFFFu);
        map.set(textHash & 0xFFFFFu);
        map.set(word2 + h);
        map.set(word3 + h);
        map.set(word4 + h);
        map.set(b[4] + 256u * b[2]);
        map.set(b[3] + 256u * b[4]);
        map.set(b[1] + 256u * b[3] + 65536u * b[5]);
        map.set(b[2] + 256u * b[4] + 65536u * b[6]);
        map.set(word1 + h + word3);
        map.set(h + word2 + word3);
        // The cap at 255 keeps column in eight bits of its own.
        map.set(above + 256u * b[1] + 65536u * column);
        map.set(above + 256u * b[1]);
        map.set(b[1] + 256u * column);
        map.set(column);
    }
    map.mix(m);
}
