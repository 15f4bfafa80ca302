// Property: the JPEG and image models, fed any byte stream bit by bit as the coder feeds them, stay in
// bounds, add no more inputs than the Mixer holds, and keep every prediction within 0..4095.
//
// Each input is a stretch of the coded byte stream (segment headers and all, as the models see it
// on both sides), coded from the start of a run: a fresh CodingState with its history, a Mixer
// with the main Mixer's 800 inputs (and the 8 + 256 weight sets selected here), and the two models
// on that state, as a new run's model driver makes them. Its bits pass through the state one at a
// time, most significant first, and after each bit the two models run and the Mixer predicts, as
// the driver calls them. Nothing is kept from one input to the next. The level
// (LURVIK_FUZZ_LEVEL, 1..9, default 1) sizes the tables.
#include "components/mixer.h"
#include "core/coding_state.h"
#include "core/memory_stats.h"
#include "fuzz_support.h"
#include "models/image_model.h"
#include "models/jpeg_model.h"

namespace {

int32_t runLevel = 1;
// The main Mixer's inputs; the weight sets of the two selections below.
constexpr int32_t kInputs = 800, kWeightSets = 8 + 256, kSelectors = 2;

struct ModelRun {
    explicit ModelRun(int32_t level)
        : state(level, &stats), mixer(state, kInputs, kWeightSets, kSelectors, 128), jpeg(state), image(state) {
        state.history.setSize(static_cast<int64_t>(state.memUnit()) * 8);
    }
    MemoryStats stats;
    CodingState state;
    Mixer mixer;
    JpegModel jpeg;
    ImageModel image;

    void codeBit(int bit) {
        Mixer& m = mixer;
        state.lastBit = bit;
        state.update();
        m.train();
        m.add(256);
        const int32_t jpegActive = jpeg.mix(m);
        const int32_t rowBytes = image.mix(m);
        if (jpegActive < 0 || jpegActive > 1) fuzzing::fail("the JPEG model gave %d", jpegActive);
        if (m.inputCount() > m.inputSize()) fuzzing::fail("%d Mixer inputs added, %d fit", m.inputCount(), m.inputSize());
        // (A hostile BMP header may give a negative rowBytes: the driver then takes its normal path.)
        m.selectWeightSet(jpegActive ? 1 : rowBytes > 0 ? 2 : 0, 8);
        m.selectWeightSet(state.partialByte, 256);
        const int32_t p = m.predict();
        if (p < 0 || p > 4095) fuzzing::fail("prediction %d out of range", p);
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* l = std::getenv("LURVIK_FUZZ_LEVEL")) runLevel = std::atoi(l);
    if (runLevel < 1 || runLevel > 9) runLevel = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ModelRun run(runLevel);
    for (size_t i = 0; i < size; ++i)
        for (int k = 7; k >= 0; --k) run.codeBit((data[i] >> k) & 1);
    return 0;
}
