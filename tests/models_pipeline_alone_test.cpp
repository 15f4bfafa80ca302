// The calling thread of a pipelined compression going on alone: from the byte where the model
// thread (and the mixing thread) stop, it runs their part itself, and every probability stays the
// one a single thread gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

#include "core/coding_state.h"
#include "core/memory_stats.h"
#include "models/bit_predictor.h"
#include "models/pipelined_predictor.h"

namespace {

void putLe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Text with numbers and runs of binary bytes: every model has something to learn. From byte 1500,
// a bitmap of 16 by 20 pixels, which the image model takes (a path of its own).
std::string sample(size_t n) {
    std::string s;
    uint32_t x = 7;
    while (s.size() < n) {
        if (s.size() >= 1500 && s.size() < 1600) {
            std::string bmp(54, '\0');
            bmp[0] = 'B';
            bmp[1] = 'M';
            putLe32(bmp, 10, 54);
            putLe32(bmp, 14, 40);
            putLe32(bmp, 18, 16);
            putLe32(bmp, 22, 20);
            s += bmp;
            for (int i = 0; i < 16 * 20 * 3; ++i) s += static_cast<char>((i % 48) * 5 + (i / 48) * 3);
        }
        x = x * 1103515245u + 12345u;
        s += "entry " + std::to_string(x >> 20) + " holds " + std::to_string(x % 1000) + " words\n";
        if ((x >> 8) % 13 == 0)
            for (int i = 0; i < 40; ++i) s += static_cast<char>((x >> (i % 24)) & 0xFF);
    }
    s.resize(n);
    return s;
}

struct AloneCase {
    int32_t level;
    int32_t modelThreads;  // at levels 4 to 9, 2 or more split the models into groups
    bool mixingThread;
    bool setsThread;
    uint64_t aloneAt;  // the byte from which the calling thread runs alone
    bool fed = false;  // the models learn each bit from next() (extracting)
};

void PrintTo(const AloneCase& c, std::ostream* os) {
    *os << "level " << c.level << ", " << c.modelThreads << " model threads"
        << (c.mixingThread ? ", mixing" : "") << (c.setsThread ? ", sets" : "") << ", alone at " << c.aloneAt
        << (c.fed ? ", fed" : "");
}

// Counts the image notes, which come from the calling thread at the bit where one thread makes them.
struct ImagesFound final : ImageNotes {
    int32_t bitmaps = 0;
    void imageFound(int32_t kind, int32_t width, int32_t height, int32_t) override {
        if (kind == Bmp && width == 16 && height == 20) ++bitmaps;
    }
};

class PipelineAlone : public ::testing::TestWithParam<AloneCase> {};

TEST_P(PipelineAlone, ProbabilitiesStayOneThreads) {
    const AloneCase c = GetParam();
    const std::string data = sample(6000);
    MemoryStats oneStats, pipedStats;
    CodingState one(c.level, &oneStats), piped(c.level, &pipedStats);
    one.history.setSize(static_cast<int64_t>(one.memUnit()) * 8);
    piped.history.setSize(static_cast<int64_t>(piped.memUnit()) * 8);
    BitPredictor single(one);
    ImagesFound found;
    PipelinedPredictor pipeline(piped, &found, c.modelThreads,
                                c.fed ? PipelinedPredictor::Feed::Bits : PipelinedPredictor::Feed::Bytes,
                                c.mixingThread, c.setsThread);
    if (!c.fed) pipeline.give(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    // Asked kAloneLead bytes ahead, or at the last byte for a stop past the end (which the
    // threads never reach: they are halted where they wait).
    const size_t askAt = std::min<size_t>(c.aloneAt - PipelinedPredictor::kAloneLead, data.size() - 1);
    for (size_t b = 0; b < data.size(); ++b) {
        if (b == askAt) pipeline.goAloneAt(c.aloneAt);
        one.byteAhead = static_cast<uint8_t>(data[b]);
        for (int i = 7; i >= 0; --i) {
            const int32_t y = (static_cast<uint8_t>(data[b]) >> i) & 1;
            one.lastBit = y;
            const int32_t expected = single.update();
            ASSERT_EQ(pipeline.next(y), expected) << "byte " << b << ", bit " << 7 - i;
        }
    }
    EXPECT_EQ(found.bitmaps, 1);
}

// Alone from the first byte it may be asked for, from one within the run and from one within the
// bitmap; with one group of models (levels 1 to 3, with and without the mixing thread; level 5 on
// two threads) and with the models in two to five groups (with the sets thread as well); and with
// the models fed each bit, as when extracting; and a stop past the end of the bytes.
INSTANTIATE_TEST_SUITE_P(Cases, PipelineAlone,
                         ::testing::Values(AloneCase{1, 1, false, false, 64},
                                           AloneCase{1, 1, false, false, 3001},
                                           AloneCase{1, 1, true, false, 64},
                                           AloneCase{3, 1, true, false, 2500},
                                           AloneCase{5, 1, false, false, 1000},
                                           AloneCase{5, 2, false, false, 1000},
                                           AloneCase{4, 3, false, false, 64},
                                           AloneCase{4, 4, false, false, 1800},
                                           AloneCase{4, 5, false, true, 3001},
                                           AloneCase{4, 1, false, false, 1000, true},
                                           AloneCase{5, 3, false, false, 64, true},
                                           AloneCase{4, 5, false, false, 1800, true},
                                           AloneCase{4, 5, false, true, 6100},
                                           AloneCase{4, 3, false, false, 6100, true}),
                         [](const ::testing::TestParamInfo<AloneCase>& info) {
                             const AloneCase& c = info.param;
                             return "L" + std::to_string(c.level) + "_" + std::to_string(c.modelThreads) +
                                    "_model_threads" + (c.mixingThread ? "_mixing" : "") +
                                    (c.setsThread ? "_sets" : "") + "_alone_at_" + std::to_string(c.aloneAt) +
                                    (c.fed ? "_fed" : "");
                         });

}  // namespace
