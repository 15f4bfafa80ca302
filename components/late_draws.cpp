// Settling the oldest late draw: its index from the counts before its place, its value from the
// run's sequence, then the state it decides.
#include "components/late_draws.h"

LateDraws::LateDraws(Random& random, MemoryStats* stats)
    : random_(random), draws_(stats, kCapacity), atKey_(stats, kKeys) {}

bool LateDraws::settleOldest(bool wait) {
    Draw& d = draws_[first_];
    uint64_t index = 0;
    if (!firstIndexAt(d.place, wait, &index)) return false;
    index += d.offset;
    // The sequence is read in order: the draws of this group are settled in the order of their
    // indices, and the values of the other groups' draws are skipped over.
    while (drawn_ <= index) {
        value_ = random_.next();
        ++drawn_;
    }
    *d.state = static_cast<uint8_t>((value_ << d.k) != 0 ? d.next - 4 : d.next);
    --atKey_[keyOf(d.state)];
    first_ = (first_ + 1) & (kCapacity - 1);
    --count_;
    return true;
}

void LateDraws::settleRecorded(const uint8_t* p) {
    // The newest record of p, if any (a byte awaits at most one draw: it is settled before it is
    // read again); the draws up to it are settled in order.
    for (uint32_t j = count_; j-- > 0;) {
        if (draws_[(first_ + j) & (kCapacity - 1)].state != p) continue;
        for (uint32_t left = j + 1; left > 0; --left) settleOldest(true);
        return;
    }
}
