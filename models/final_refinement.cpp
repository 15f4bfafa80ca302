// The APMs of the final refinement and their contexts of whole bytes.
#include "models/final_refinement.h"

#include "core/context_hash.h"

FinalRefinement::FinalRefinement(CodingState& state)
    : first_(state, 256), order1_(state, 65536), order2_(state, 65536), order3_(state, 65536) {
    first_.readyBlock(0);  // all 256 of its contexts
    nextByte(0, 0, 0);     // the bytes before the first are zeros
}

void FinalRefinement::nextByte(uint32_t c1, uint32_t c2, uint32_t c3) {
    order1Base_ = 256 * static_cast<int32_t>(c1);
    order2Hash_ = static_cast<int32_t>(hash(c1, c2) & 0xFFFF);
    order3Hash_ = static_cast<int32_t>(hash(c1, c2, c3) & 0xFFFF);
    // Every partial byte keeps the contexts within these blocks: cx ^ c0 and cx + c0 for c0 < 256.
    order1_.readyBlock(order1Base_);
    order2_.readyBlock(order2Hash_);
    order3_.readyBlock(order3Hash_);
}
