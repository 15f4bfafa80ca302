// Micro-benchmarks of the hot path: dotProduct and trainWeights over 800 inputs for each kernel
// (scalar, SSE2, AVX2), one bit of the main Mixer, and ContextMap::mix per bit with the driver's
// nine order-n contexts over a level-5 table, fed with text (LURVIK_BENCH_INPUT or the corpus).
// Each benchmark owns a CodingState, as a run does: the components read the bits and the history
// from it and count their tables in its MemoryStats.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "components/context_map.h"
#include "components/mixer.h"
#include "components/mixer_kernels.h"
#include "core/coding_state.h"
#include "core/memory_stats.h"

namespace {

constexpr int32_t kInputs = 800;

using Kernel = MixerKernels;

struct Vectors {
    alignas(64) int16_t x[kInputs];
    alignas(64) int16_t w[kInputs];
    Vectors() {
        std::mt19937 gen(1);
        std::uniform_int_distribution<int32_t> in(-2047, 2047), wt(-20000, 20000);
        for (int32_t i = 0; i < kInputs; ++i) {
            x[i] = static_cast<int16_t>(in(gen));
            w[i] = static_cast<int16_t>(wt(gen));
        }
    }
};

void dotProductBench(benchmark::State& state, Kernel k) {
    Vectors v;
    for (auto _ : state) {
        benchmark::DoNotOptimize(v.x);
        benchmark::DoNotOptimize(k.dotProduct(v.x, v.w, kInputs));
    }
}

void trainWeightsBench(benchmark::State& state, Kernel k) {
    Vectors v;
    int32_t err = 5000;
    for (auto _ : state) {
        k.trainWeights(v.x, v.w, kInputs, err);
        err = -err;  // keeps the weights in range, as training does
        benchmark::ClobberMemory();
    }
}

// One bit of the driver's Mixer: train the seven sets of the last bit, add 800 inputs, select seven
// sets, predict. Runs on the kernels chosen at start-up.
void mainMixerBit(benchmark::State& state) {
    MemoryStats stats;
    CodingState cs(5, &stats);
    Mixer m(cs, 800, 3088, 7, 128);
    Vectors v;
    uint32_t bit = 0;
    for (auto _ : state) {
        cs.lastBit = static_cast<int32_t>((bit * 2654435761u) >> 31);
        m.train();
        for (int32_t i = 0; i < kInputs; ++i) m.add(v.x[i]);
        const int32_t ranges[7] = {264, 256, 256, 256, 256, 256, 1536};
        for (int32_t s = 0; s < 7; ++s) m.selectWeightSet(static_cast<int32_t>((bit * 31 + s * 17) % ranges[s]), ranges[s]);
        benchmark::DoNotOptimize(m.predict());
        ++bit;
    }
    state.SetLabel(mixerKernels.name);
}

std::vector<uint8_t> benchInput() {
    const char* env = std::getenv("LURVIK_BENCH_INPUT");
    const char* corpus = std::getenv("LURVIK_CORPUS");
    const std::string path =
        env ? env : std::string(corpus && *corpus ? corpus : LURVIK_CORPUS_DIR) + "/brown-mod3-1.txt";
    std::vector<uint8_t> data;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF && data.size() < (4u << 20)) data.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    if (data.empty()) {  // no corpus: words from a small vocabulary
        std::fprintf(stderr, "no text at %s: ContextMap::mix runs on made-up words\n", path.c_str());
        const char* words[] = {"the ", "of ", "and ", "model ", "context ", "bit ", "history ", "mixer ", "a ", "table "};
        std::mt19937 gen(3);
        while (data.size() < (2u << 20))
            for (const char* p = words[gen() % 10]; *p; ++p) data.push_back(static_cast<uint8_t>(*p));
    }
    return data;
}

// ContextMap::mix per coded bit, with the driver's nine order-n contexts set at each byte boundary
// (orders 0-6, 8 and 14) in a table of memUnit * 32 bytes (64 MiB at level 5).
void contextMapMixPerBit(benchmark::State& state) {
    static const std::vector<uint8_t> data = benchInput();
    MemoryStats stats;
    CodingState cs(5, &stats);
    cs.history.setSize(static_cast<int64_t>(cs.memUnit()) * 8);
    ContextMap cm(cs, static_cast<int64_t>(cs.memUnit()) * 32, 9);
    Mixer m(cs, 64, 1, 1, 0);
    uint32_t orderHash[15] = {};
    size_t pos = 0;
    int32_t known = 0;
    for (auto _ : state) {
        if (cs.bitPos == 0) {
            const uint32_t c1 = static_cast<uint32_t>(cs.byteBack(1));
            for (int i = 14; i > 0; --i) orderHash[i] = orderHash[i - 1] * 257u + c1 + 1;
            for (int i = 0; i <= 6; ++i) cm.set(orderHash[i]);
            cm.set(orderHash[8]);
            cm.set(orderHash[14]);
        }
        m.train();
        known += cm.mix(m);
        cs.lastBit = (data[pos] >> (7 - cs.bitPos)) & 1;
        cs.update();
        if (cs.bitPos == 0 && ++pos == data.size()) pos = 0;
    }
    benchmark::DoNotOptimize(known);
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = static_cast<double>(data.size());
}

const bool registered = [] {
    for (const Kernel& k : supportedMixerKernels()) {
        benchmark::RegisterBenchmark((std::string("dotProduct800/") + k.name).c_str(), dotProductBench, k);
        benchmark::RegisterBenchmark((std::string("trainWeights800/") + k.name).c_str(), trainWeightsBench, k);
    }
    benchmark::RegisterBenchmark("mainMixerBit", mainMixerBit);
    // Long enough to fill the table well past its start-up phase.
    benchmark::RegisterBenchmark("ContextMapMixPerBit/9ctx_64MiB", contextMapMixPerBit)->Iterations(1 << 25);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
