// LateDraws: the random draws of ContextMaps that run on a thread of their own, settled later.
//
// A draw decides whether a high bit-history state advances (next) or not (next - 4). Its value is
// the run's sequence at the draw's index, and that index counts every draw made before it in the
// driver's order, by every map: a group of maps on its own thread cannot know it while the other
// groups are still working on earlier steps of the bit. So the map records the draw and writes
// kPending, a value no state takes; the owner settles the draw once the counts of all earlier steps
// are known, in the order of the draws. Every read of a table byte, and every write over one,
// first settles it when it holds kPending and is recorded (a run record's count or byte may hold
// 255 of its own: the newest draw recorded at its byte key, then the records before it, tell).
// The bytes are those of one thread, whatever the timing.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/platform.h"
#include "core/random.h"

class LateDraws {
public:
    // Draws at the place set by at() get their indices there; random gives the run's sequence
    // from its position now (the index of the first draw).
    LateDraws(Random& random, MemoryStats* stats);
    LateDraws(const LateDraws&) = delete;
    LateDraws& operator=(const LateDraws&) = delete;

    // What an unsettled state byte holds: no state reaches 253..255.
    static constexpr uint8_t kPending = 255;

    // Records a draw for the state byte at state, which the caller sets to kPending, for the
    // state next (>= 204) with k (24..31).
    FORCE_INLINE void defer(uint8_t* state, int32_t next, int32_t k) {
        if (UNLIKELY(count_ == kCapacity)) settleOldest(true);
        const uint32_t seq = settled_ + count_;
        Draw& d = draws_[seq & (kCapacity - 1)];
        d.state = state;
        d.place = place_;
        d.offset = offset_++;
        d.next = static_cast<uint8_t>(next);
        d.k = static_cast<uint8_t>(k);
        ++count_;
        newestAt_[keyOf(state)] = static_cast<uint16_t>(seq);
    }
    // Settles the byte at p when it holds kPending and awaits a draw (oldest draws first); waits
    // for the counts it needs.
    FORCE_INLINE void settle(uint8_t* p) {
        if (UNLIKELY(*p == kPending) && newestUnsettled(keyOf(p)) < count_) settleRecorded(p);
    }
    // Settles the oldest draws whose indices are known already, without waiting: all of them, or
    // those made before place.
    void settleKnown() { settleKnownBefore(UINT64_MAX); }
    void settleKnownBefore(uint64_t place) {
        while (count_ != 0 && draws_[settled_ & (kCapacity - 1)].place < place && settleOldest(false)) {
        }
    }
    uint32_t unsettled() const { return count_; }
    // The place of the oldest unsettled draw, or `otherwise` when there is none.
    uint64_t oldestPlace(uint64_t otherwise) const {
        return count_ != 0 ? draws_[settled_ & (kCapacity - 1)].place : otherwise;
    }

protected:
    // Leaves the generator where it would stand after the draws settled so far (unless handed
    // back).
    ~LateDraws();
    // Hands the generator back to the maps, which draw from it at once from here: it continues
    // at the draw with this index (counted from the start), and the destructor leaves it alone.
    // REQUIRES: every draw settled; index at or after every index asked for.
    void handBack(uint64_t index);
    // The index of the first draw made at place, into *index: it needs the draw counts of every
    // place before it. Returns false when those are not known yet and wait is false; waits
    // otherwise (and throws when the wait is given up).
    virtual bool firstIndexAt(uint64_t place, bool wait, uint64_t* index) = 0;
    // Where the next draws are made: place of the driver's order, draws so far there.
    void at(uint64_t place) {
        place_ = place;
        offset_ = 0;
    }
    uint32_t drawsHere() const { return offset_; }

private:
    struct Draw {
        uint8_t* state;
        uint64_t place;
        uint32_t offset;
        uint8_t next, k;
    };
    static constexpr uint32_t kCapacity = 1u << 15;  // a full ring settles its oldest first
    static_assert(kCapacity <= 65536, "positions among the unsettled draws fit in 16 bits");
    static constexpr uint32_t kKeys = 65536;
    static FORCE_INLINE uint32_t keyOf(const void* p) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        return static_cast<uint32_t>(a ^ (a >> 16)) & (kKeys - 1);
    }
    // The position among the unsettled draws (0 = the oldest) of the newest draw recorded at key,
    // below count_ while that draw is unsettled. The sequence numbers are kept to 16 bits: the
    // unsettled draws are never more than 2^16, so the position is exact for them; an entry long
    // settled may also fall below count_ once the numbers wrap, and is then told apart where the
    // draw's byte is compared (a byte that awaits a draw always has it, or a later one, there).
    FORCE_INLINE uint32_t newestUnsettled(uint32_t key) const {
        return static_cast<uint16_t>(newestAt_[key] - static_cast<uint16_t>(settled_));
    }
    // Leaves the generator where it would stand after the draws settled so far.
    void resumeRandom();
    void settleRecorded(const uint8_t* p);
    bool settleOldest(bool wait);
    // The value of the draw with this index (counted from the generator's position at the start).
    // REQUIRES: index above every index asked for before (the draws are settled in order).
    FORCE_INLINE uint32_t valueAt(uint64_t index) {
        while (index >= blockStart_ + kBlock) nextBlock();
        return values_[kHistory + (index - blockStart_)];
    }
    void nextBlock();

    // The sequence is made a block at a time, in a flat array: each value is the XOR of the values
    // 24 and 55 before it, so that a block's values come out of a loop the compiler vectorises
    // (the draws of the other groups are skipped over in it, most of all that a group settles).
    static constexpr uint32_t kHistory = 64, kBlock = 1024;
    Random& random_;
    const uint32_t start_;         // the generator's position at the start
    Array<uint32_t, 64> values_;   // kHistory values before the block, then the block's values
    uint64_t blockStart_ = 0;      // the index of the block's first value
    uint64_t drawn_ = 0;           // values taken so far: one past the highest index asked for
    Array<Draw, 64> draws_;
    // Per byte key: the sequence number (low 16 bits) of the newest draw recorded there, so that
    // settling a byte finds its draw at once rather than by a search back through the ring.
    Array<uint16_t, 64> newestAt_;
    uint32_t settled_ = 0;  // draws settled so far (wrapping): the oldest unsettled one's number
    uint32_t count_ = 0;    // unsettled draws
    uint64_t indexedPlace_ = UINT64_MAX, indexedFirst_ = 0;  // the last place whose first index was had
    uint64_t place_ = 0;
    uint32_t offset_ = 0;
    bool handedBack_ = false;
};
