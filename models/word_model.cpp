// The word model: hashes of the current word and the four words before it, a hash of all letters
// so far, and the column layout of lines, as the 20 contexts of one ContextMap.
#include "models/word_model.h"

#include <memory>

#include "components/context_map.h"
#include "core/shared_state.h"

namespace {

struct WordState {
    ContextMap map{static_cast<int64_t>(memUnit()) * 16, 21};  // room for 21, 20 set per byte
    uint32_t word0 = 0;                                        // the current word so far, 0 between words
    uint32_t word1 = 0, word2 = 0, word3 = 0, word4 = 0;       // previous words, most recent first
    uint32_t textHash = 0;                                     // every letter seen so far
    int32_t lastNewline = -2;                                  // byte position of the last newline
    int32_t prevNewline = -3;                                  // and of the one before it
};

}  // namespace

void wordModel(Mixer& m) {
    static std::unique_ptr<WordState> state(new WordState);
    WordState& s = *state;
    if (bitPos == 0) {
        uint32_t c = last4 & 0xFF;
        if (c >= 'A' && c <= 'Z') c += 32;
        if ((c >= 'a' && c <= 'z') || c >= 128) {
            s.word0 = s.word0 * 8416u + c;
            s.textHash = s.textHash * 15952u + c;
        } else if (s.word0 != 0) {
            s.word4 = s.word3 * 19u;
            s.word3 = s.word2 * 17u;
            s.word2 = s.word1 * 13u;
            s.word1 = s.word0 * 11u;
            s.word0 = 0;
        }
        const uint32_t pos = static_cast<uint32_t>(bytePos);
        if (c == 10) {
            s.prevNewline = s.lastNewline;
            s.lastNewline = static_cast<int32_t>(pos - 1u);
        }
        const int32_t sinceNewline = static_cast<int32_t>(pos - static_cast<uint32_t>(s.lastNewline));
        const uint32_t column = static_cast<uint32_t>(sinceNewline < 255 ? sinceNewline : 255);
        const uint32_t above = history[static_cast<uint32_t>(s.prevNewline) + column];

        uint32_t b[7];
        for (int i = 1; i <= 6; ++i) b[i] = static_cast<uint32_t>(byteBack(i));
        const uint32_t h = s.word0 * 271u + b[1];

        s.map.set(h);
        s.map.set(s.word0);
        s.map.set(s.word1 + h);
        s.map.set(s.word1 * 31u + s.word0);
        s.map.set(s.word1 + h + s.word2 * 29u);
        s.map.set(s.textHash & 0xFFFFFFu);
        s.map.set(s.textHash & 0xFFFFFu);
        s.map.set(s.word2 + h);
        s.map.set(s.word3 + h);
        s.map.set(s.word4 + h);
        s.map.set(b[4] + 256u * b[2]);
        s.map.set(b[3] + 256u * b[4]);
        s.map.set(b[1] + 256u * b[3] + 65536u * b[5]);
        s.map.set(b[2] + 256u * b[4] + 65536u * b[6]);
        s.map.set(s.word1 + h + s.word3);
        s.map.set(h + s.word2 + s.word3);
        s.map.set(above + 256u * b[1] + 65536u * column);
        s.map.set(above + 256u * b[1]);
        s.map.set(b[1] + 256u * column);
        s.map.set(column);
    }
    s.map.mix(m);
}
