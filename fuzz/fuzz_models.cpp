// Property: the JPEG and image models, fed any byte stream bit by bit as the coder feeds them, stay in
// bounds, add no more inputs than the Mixer holds, and keep every prediction within 0..4095.
//
// Each input is a stretch of the coded byte stream (segment headers and all, as the models see it
// on both sides). Its bits pass through the shared state one at a time, most significant first,
// and after each bit the two models run with a Mixer of the main Mixer's shape, as the model
// driver calls them. The models keep their state in function-local statics, so one process is
// one long stream: every input continues where the last one ended, as the files of one archive
// do. The level (LURVIK_FUZZ_LEVEL, default 1) sizes the tables.
#include "components/mixer.h"
#include "core/shared_state.h"
#include "fuzz_support.h"
#include "models/image_model.h"
#include "models/jpeg_model.h"

namespace {

struct ModelBench {
    Mixer mixer{800, 3088, 7, 128};
};

ModelBench& bench() {
    static ModelBench* b = [] {
        const char* l = std::getenv("LURVIK_FUZZ_LEVEL");
        level = l ? std::atoi(l) : 1;
        if (level < 1 || level > 9) level = 1;
        history.setSize(static_cast<int64_t>(memUnit()) * 8);
        // The image model announces the images it finds.
        if (!std::freopen("/dev/null", "w", stdout)) fuzzing::fail("cannot silence the standard output");
        return new ModelBench;
    }();
    return *b;
}

void codeBit(Mixer& m, int bit) {
    lastBit = bit;
    updateSharedState();
    m.train();
    m.add(256);
    const int32_t jpeg = jpegModel(m);
    const int32_t rowBytes = imageModel(m);
    // (A hostile BMP header may give a negative rowBytes: the driver then takes its normal path.)
    if (jpeg < 0 || jpeg > 1) fuzzing::fail("jpegModel gave %d", jpeg);
    if (m.inputCount() > m.inputSize()) fuzzing::fail("%d Mixer inputs added, %d fit", m.inputCount(), m.inputSize());
    m.selectWeightSet(jpeg ? 1 : rowBytes ? 2 : 0, 8);
    m.selectWeightSet(partialByte, 256);
    const int32_t p = m.predict();
    if (p < 0 || p > 4095) fuzzing::fail("prediction %d out of range", p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Mixer& m = bench().mixer;
    for (size_t i = 0; i < size; ++i)
        for (int k = 7; k >= 0; --k) codeBit(m, (data[i] >> k) & 1);
    return 0;
}
