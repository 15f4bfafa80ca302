// WordModel: contexts of the current and previous words and of the line layout.
#pragma once
#include <cstdint>

#include "components/context_map.h"
#include "components/mixer.h"
#include "core/coding_state.h"

class WordModel {
public:
    explicit WordModel(CodingState& state);
    void mix(MixerInputs& m);

private:
    // What the contexts are made of besides the last bytes.
    struct Words {
        uint32_t word0 = 0;                                   // the current word so far, 0 between words
        uint32_t word1 = 0, word2 = 0, word3 = 0, word4 = 0;  // previous words, most recent first
        uint32_t textHash = 0;                                // every letter seen so far
        int32_t lastNewline = -2;                             // byte position of the last newline
        int32_t prevNewline = -3;                             // and of the one before it

        void advance(uint32_t c, uint32_t pos);
        template <class ByteAt, class Set>
        void contexts(uint32_t pos, const uint32_t* b, ByteAt byteAt, Set set) const;
    };

    CodingState& cs;
    ContextMap map;  // room for 21, 20 set per byte
    Words words_;
};
