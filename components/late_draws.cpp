// Settling the oldest late draw: its index from the counts before its place, its value from the
// run's sequence, then the state it decides.
#include "components/late_draws.h"

#include <cstring>

LateDraws::LateDraws(Random& random, MemoryStats* stats)
    : random_(random),
      start_(random.position()),
      values_(stats, kHistory + kBlock),
      draws_(stats, kCapacity),
      newestAt_(stats, kKeys) {
    // The last 64 values made (at or before the start), oldest first, then the first block.
    for (uint32_t j = 0; j < kHistory; ++j) values_[j] = random.word((start_ - (kHistory - 1) + j) & 63u);
    uint32_t* v = values_.data();
    for (uint32_t i = kHistory; i < kHistory + kBlock; ++i) v[i] = v[i - 24] ^ v[i - 55];
}

LateDraws::~LateDraws() {
    if (!handedBack_) resumeRandom();
}

void LateDraws::resumeRandom() {
    if (drawn_ == 0) return;
    // drawn_ - 1 lies in the block or just before it, so the 64 values up to it are all held.
    random_.resumeAt(start_ + static_cast<uint32_t>(drawn_), &values_[kHistory + (drawn_ - blockStart_) - 64]);
}

void LateDraws::handBack(uint64_t index) {
    resumeRandom();
    random_.advanceTo(start_ + static_cast<uint32_t>(index));
    random_.setLate(nullptr);
    handedBack_ = true;
}

void LateDraws::nextBlock() {
    uint32_t* v = values_.data();
    std::memmove(v, v + kBlock, kHistory * sizeof(uint32_t));
    for (uint32_t i = kHistory; i < kHistory + kBlock; ++i) v[i] = v[i - 24] ^ v[i - 55];
    blockStart_ += kBlock;
}

bool LateDraws::settleOldest(bool wait) {
    Draw& d = draws_[settled_ & (kCapacity - 1)];
    // The draws of one place follow each other: its first index is asked for once.
    if (d.place != indexedPlace_) {
        uint64_t first = 0;
        if (!firstIndexAt(d.place, wait, &first)) return false;
        indexedPlace_ = d.place;
        indexedFirst_ = first;
    }
    const uint64_t index = indexedFirst_ + d.offset;
    // The draws of this group are settled in the order of their indices; the values of the other
    // groups' draws are skipped over.
    const uint32_t value = valueAt(index);
    drawn_ = index + 1;
    *d.state = static_cast<uint8_t>((value << d.k) != 0 ? d.next - 4 : d.next);
    ++settled_;
    --count_;
    return true;
}

void LateDraws::settleRecorded(const uint8_t* p) {
    // A byte awaits at most one draw (it is settled before it is read again), and that draw is the
    // newest recorded at its key unless another byte of the same key was recorded after it: then
    // it is looked for further back, and there may be none (the byte holds 255 of its own). The
    // draws up to it are settled in order.
    uint32_t j = newestUnsettled(keyOf(p));
    while (draws_[(settled_ + j) & (kCapacity - 1)].state != p)
        if (j-- == 0) return;
    for (uint32_t left = j + 1; left > 0; --left) settleOldest(true);
}
