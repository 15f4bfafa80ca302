// The final refinement of every bit's probability: the driver's mixed prediction passes a first
// APM keyed by the partial byte, then three APMs keyed by hashed order-1..3 contexts, in fixed
// proportions.
#include "models/bit_predictor.h"

#include "core/context_hash.h"

BitPredictor::BitPredictor(CodingState& state) : cs(state) {}

BitPredictor::~BitPredictor() = default;

void BitPredictor::prepare() {
    if (driver) return;
    apms.reset(new Refinement(cs));
    driver.reset(new ModelDriver(cs));
    main.reset(new MainMixer(cs));
}

int32_t BitPredictor::update() {
    if (UNLIKELY(!driver)) {
        apms.reset(new Refinement(cs));
        cs.update();
        driver.reset(new ModelDriver(cs));
        main.reset(new MainMixer(cs));
    } else {
        cs.update();
    }
    if (UNLIKELY(static_cast<int64_t>(static_cast<uint32_t>(cs.bytePos)) != contextsByte_)) nextByte();
    // The contexts are known before the models run; their rows are fetched meanwhile.
    const int32_t c0 = cs.partialByte;
    Refinement& r = *apms;
    uint16_t* const row1 = r.order1.row(order1Base_ + c0);
    uint16_t* const row2 = r.order2.row(order2Hash_ ^ c0);
    uint16_t* const row3 = r.order3.row(order3Hash_ ^ c0);
    APM::prefetchRow(row1);
    APM::prefetchRow(row2);
    APM::prefetchRow(row3);
    main->mixer.train();
    driver->fill(main->inputs);
    const int32_t p0 = main->mixer.predict(main->inputs);
    const int32_t a = r.first.refineRow(stretch(p0), r.first.row(c0));
    const int32_t p1 = (p0 + 3 * a) >> 2;
    const int32_t s1 = stretch(p1);
    const int32_t b = r.order1.refineRow(s1, row1);
    const int32_t c = r.order2.refineRow(s1, row2);
    const int32_t d = r.order3.refineRow(s1, row3);
    return (b + 2 * c + d + 2) >> 2;
}

void BitPredictor::nextByte() {
    contextsByte_ = static_cast<int64_t>(static_cast<uint32_t>(cs.bytePos));
    const uint32_t c1 = static_cast<uint32_t>(cs.byteBack(1)), c2 = static_cast<uint32_t>(cs.byteBack(2)),
                   c3 = static_cast<uint32_t>(cs.byteBack(3));
    order1Base_ = 256 * static_cast<int32_t>(c1);
    order2Hash_ = static_cast<int32_t>(hash(c1, c2) & 0xFFFF);
    order3Hash_ = static_cast<int32_t>(hash(c1, c2, c3) & 0xFFFF);
    // Every partial byte keeps the contexts within these blocks: cx ^ c0 and cx + c0 for c0 < 256.
    Refinement& r = *apms;
    r.order1.readyBlock(order1Base_);
    r.order2.readyBlock(order2Hash_);
    r.order3.readyBlock(order3Hash_);
}
