// The calling thread of a pipelined compression going on alone: from the byte where the model
// thread (and the mixing thread) stop, it runs their part itself, and every probability stays the
// one a single thread gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/coding_state.h"
#include "core/memory_stats.h"
#include "models/bit_predictor.h"
#include "models/pipelined_predictor.h"

namespace {

// Text with numbers and a run of binary bytes: every model has something to learn.
std::string sample(size_t n) {
    std::string s;
    uint32_t x = 7;
    while (s.size() < n) {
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
    bool mixingThread;
    uint64_t aloneAt;  // the byte from which the calling thread runs alone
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
    PipelinedPredictor pipeline(piped, nullptr, 1, PipelinedPredictor::Feed::Bytes, c.mixingThread);
    ASSERT_TRUE(pipeline.canGoAlone());
    pipeline.give(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    for (size_t b = 0; b < data.size(); ++b) {
        if (b + PipelinedPredictor::kAloneLead == c.aloneAt) pipeline.goAloneAt(c.aloneAt);
        one.byteAhead = static_cast<uint8_t>(data[b]);
        for (int i = 7; i >= 0; --i) {
            const int32_t y = (static_cast<uint8_t>(data[b]) >> i) & 1;
            one.lastBit = y;
            const int32_t expected = single.update();
            ASSERT_EQ(pipeline.next(y), expected) << "byte " << b << ", bit " << 7 - i;
        }
    }
}

// Alone from the first byte it may be asked for, and from one within the run, with and without
// the mixing thread; level 5 on two threads (one group of models) as well.
INSTANTIATE_TEST_SUITE_P(Cases, PipelineAlone,
                         ::testing::Values(AloneCase{1, false, 64}, AloneCase{1, false, 3001},
                                           AloneCase{1, true, 64}, AloneCase{3, true, 2500},
                                           AloneCase{5, false, 1000}),
                         [](const ::testing::TestParamInfo<AloneCase>& info) {
                             return "L" + std::to_string(info.param.level) +
                                    (info.param.mixingThread ? "_mixing" : "") + "_alone_at_" +
                                    std::to_string(info.param.aloneAt);
                         });

}  // namespace
