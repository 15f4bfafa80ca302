// One thread's predictor: the state advanced, the driver run, its Mixer's prediction refined.
#include "models/bit_predictor.h"

BitPredictor::BitPredictor(CodingState& state) : cs(state) {}

BitPredictor::~BitPredictor() = default;

void BitPredictor::prepare() {
    if (driver) return;
    apms.reset(new FinalRefinement(cs));
    driver.reset(new ModelDriver(cs));
    main.reset(new MainMixer(cs));
}

int32_t BitPredictor::update() {
    if (UNLIKELY(!driver)) {
        apms.reset(new FinalRefinement(cs));
        cs.update();
        driver.reset(new ModelDriver(cs));
        main.reset(new MainMixer(cs));
    } else {
        cs.update();
    }
    // A new byte (the refinement starts with the contexts of the stream's start).
    if (cs.partialByte == 1)
        apms->nextByte(static_cast<uint32_t>(cs.byteBack(1)), static_cast<uint32_t>(cs.byteBack(2)),
                       static_cast<uint32_t>(cs.byteBack(3)));
    // The contexts are known before the models run; their rows are fetched meanwhile.
    apms->ahead(cs.partialByte);
    main->mixer.train();
    driver->fill(main->inputs);
    return apms->refine(main->mixer.predict(main->inputs));
}
