// The final refinement of every bit's probability: the driver's mixed prediction passes a first
// APM keyed by the partial byte, then three APMs keyed by hashed order-1..3 contexts, in fixed
// proportions.
#include "models/bit_predictor.h"

#include <memory>

#include "components/apm.h"
#include "core/context_hash.h"
#include "core/shared_state.h"
#include "models/model_driver.h"

namespace {
struct Refinement {
    APM first{256};
    APM order1{65536};
    APM order2{65536};
    APM order3{65536};
};
}  // namespace

int32_t BitPredictor::update() {
    static std::unique_ptr<Refinement> apms(new Refinement);
    updateSharedState();
    // The contexts are known before the models run; their rows are fetched meanwhile.
    const int32_t c0 = partialByte;
    const uint32_t c1 = static_cast<uint32_t>(byteBack(1)), c2 = static_cast<uint32_t>(byteBack(2)),
                   c3 = static_cast<uint32_t>(byteBack(3));
    const int32_t cx1 = c0 + 256 * static_cast<int32_t>(c1);
    const int32_t cx2 = static_cast<int32_t>((hash(c1, c2) & 0xFFFF) ^ static_cast<uint32_t>(c0));
    const int32_t cx3 = static_cast<int32_t>((hash(c1, c2, c3) & 0xFFFF) ^ static_cast<uint32_t>(c0));
    apms->order1.prefetch(cx1);
    apms->order2.prefetch(cx2);
    apms->order3.prefetch(cx3);
    const int32_t p0 = modelDriver();
    const int32_t a = apms->first.refine(p0, c0);
    const int32_t p1 = (p0 + 3 * a) >> 2;
    const int32_t b = apms->order1.refine(p1, cx1);
    const int32_t c = apms->order2.refine(p1, cx2);
    const int32_t d = apms->order3.refine(p1, cx3);
    return (b + 2 * c + d + 2) >> 2;
}
