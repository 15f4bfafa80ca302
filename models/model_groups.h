// The model driver split into groups of whole models, each group on a thread of its own.
//
// The driver's calls form a fixed order of steps per bit (DriverStep). Group 0 leads: it follows
// the segments, runs the prefix (the bias input, the JPEG, match and image models), the order-n
// maps and the run maps, and selects the weight sets; it publishes each bit's plan (the path, the
// match length, the known order, the segment type). Every other group runs its steps of the
// levels 4..9 models after the plan of the same bit, or, at a byte's other bits, after the plan
// of its first bit where that says the path of the whole byte. All of them write their inputs to
// their own slots; the Mixer's side joins them in the steps' order.
//
// The places of the driver's order are (bit, step) pairs, numbered bit * kDriverSteps + step. Each
// group publishes, at the end of each bit and before it waits for anything, the place of its next
// step: every place of the group before it is done (its draw count written, its plan fields set).
// A group waits only for places before its own, so the group at the lowest place can always go on.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "components/late_draws.h"
#include "core/array.h"
#include "core/coding_state.h"

// A count that one thread raises and others wait on: it spins a short while, then sleeps, so that
// a stalled pipeline never keeps a core busy.
//
// Raising it is a plain release store: the counts are raised once a bit or a byte by threads
// that must not stall, and a sequentially consistent store would wait for all of the thread's
// earlier stores to drain. Its look at the sleepers may then come before the store is seen, and
// miss a thread that has just gone to sleep: so a sleeper wakes after at most kSleepSlice to look
// again, which bounds what such a rare miss costs.
class alignas(64) WaitableCount {
public:
    void set(uint64_t v) {
        value_.store(v, std::memory_order_release);
        if (sleepers_.load(std::memory_order_relaxed) != 0) wake();
    }
    uint64_t get() const { return value_.load(std::memory_order_acquire); }
    // Waits until the count exceeds x or stop is set (true when it exceeds x), spinning for about
    // spins pauses before it sleeps. Where longWaits is given, counts there a wait that took
    // longer than kLongWait.
    bool waitAbove(uint64_t x, const std::atomic<bool>& stop, int32_t spins = 4000,
                   int32_t* longWaits = nullptr);
    // The same, looking at the count every `every` instead of spinning or asking to be woken: for
    // a waiter that is far behind by design, so that the raiser never pays for waking it.
    bool pollAbove(uint64_t x, const std::atomic<bool>& stop, std::chrono::microseconds every);
    void wake() {
        std::lock_guard<std::mutex> lock(mutex_);
        cv_.notify_all();
    }

    // How long a sleeper sleeps before it looks at the count again.
    static constexpr std::chrono::microseconds kSleepSlice{500};
    // A wait this long means that the thread waited for has lost its processor.
    static constexpr std::chrono::microseconds kLongWait{100};

private:
    std::atomic<uint64_t> value_{0};
    // On a line of its own: the raiser reads it after every store, and the waiters' spinning on
    // the value's line must not make that read a miss.
    alignas(64) std::atomic<int32_t> sleepers_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
};

enum DriverStep : int32_t {
    kPrefixStep,  // bias input, JPEG, match and image models (the image model's map draws)
    kOrderStep,
    kRunStep,
    kSparseAStep,  // the sparse model's maps, one step each
    kSparseCStep,
    kSparseBStep,
    kSparseEStep,
    kSparseDStep,
    kDistanceStep,
    kPeriodicStep,
    kRecurrenceStep,
    kWordStep,
    kIndirectStep,
    kX86Step,
    kDriverSteps
};

constexpr int32_t kMaxModelGroups = 5;

// Which group runs which step. Group 0 always has the prefix, order and run steps.
struct GroupLayout {
    int32_t groups = 1;
    int8_t owner[kDriverSteps] = {};
    uint32_t steps(int32_t g) const {
        uint32_t mask = 0;
        for (int32_t p = 0; p < kDriverSteps; ++p)
            if (owner[p] == g) mask |= 1u << p;
        return mask;
    }
};
// The layout for a level and at most `groups` model threads: levels 1..3 have one map only, so one
// group; levels 4..9 up to kMaxModelGroups, balanced by the measured cost of each model.
GroupLayout groupLayout(int32_t level, int32_t groups);

// What group 0 decides in a bit that the other groups follow. One line per bit: group 0 writes the
// plan of a bit while the others are reading the plan of the bit before, and plans sharing a line
// would move that line between processors at every bit (at level 5 on six threads that cost a tenth
// of the time).
struct alignas(64) BitPlan {
    int32_t normal;       // the normal path (neither JPEG scan data nor an image)
    int32_t segmentType;
    int32_t matchLenLog;  // set at bitPos 0 with the prefix
    int32_t knownOrder;   // set at bitPos 0 with the order step
    // Set at bitPos 0 with the prefix: the path of the byte's other bits when it is known then
    // (1 normal at every one, 0 at none), else -1. Their segment type is the byte's first bit's.
    int32_t restOfByte;
};

// What the groups share: their published places, the draw counts and the plans of recent bits.
class GroupBoard {
public:
    GroupBoard(MemoryStats* stats, const GroupLayout& layout, const std::atomic<bool>& halt);
    GroupBoard(const GroupBoard&) = delete;
    GroupBoard& operator=(const GroupBoard&) = delete;

    // Bits kept: more than any group can be ahead of another (the slots of the ring and a byte).
    static constexpr uint64_t kBits = 1024;

    const GroupLayout layout;
    const std::atomic<bool>& halt;
    bool lockstep = false;  // the groups are fed a bit at a time (set before they start)
    WaitableCount next[kMaxModelGroups];  // per group: the place of its next step
    // Per group, [bit % kBits][step] for the steps it runs, kCountStride bytes a bit: each group
    // writes lines of its own, each line the counts of four whole bits.
    static constexpr int64_t kCountStride = 16;
    static_assert(kDriverSteps <= kCountStride, "a bit's counts fit in its stride");
    Array<uint8_t, 64> drawCounts;
    Array<BitPlan, 64> plans;             // [bit % kBits]

    // The counts of group g's places, [(bit % kBits) * kCountStride + step].
    uint8_t* drawCountsOf(int32_t g) { return &drawCounts[g * static_cast<int64_t>(kBits) * kCountStride]; }
    // The first place after `after` whose step group g runs.
    uint64_t nextPlaceOf(int32_t g, uint64_t after) const;
};

// Thrown by a wait that was given up (the run is being stopped).
struct PipelineHalted {};

// One group's side of the board: its place, its late draws, its inputs' step ends.
class GroupLink final : public LateDraws {
public:
    GroupLink(GroupBoard& board, int32_t group, Random& random, MemoryStats* stats);

    int32_t group() const { return group_; }
    uint32_t steps() const { return steps_; }
    bool runs(int32_t step) const { return (steps_ >> step) & 1; }
    // Each bit: the ends of the steps in the slot written (index by step).
    void startBit(uint64_t bit, int16_t* ends) {
        bit_ = bit;
        ends_ = ends;
        // Every fourth bit: the counts of the others are read a few bits at a time, a line of them
        // at once, rather than one line moved between processors for every bit. Only bits
        // settleLag_ + 1 or more behind are read: a group's counts lie four bits to a line, so
        // the lines read are whole, their writers have moved on, and each moves between
        // processors once; the line of the next four bits is asked for now, to be there at the
        // next fourth bit. A draw is thus settled at most settleLag_ + 4 bits after it was made;
        // a byte read again before that waits for its draw's index (settle()).
        if ((bit & 3) != 0 || bit <= settleLag_ || atOnce_) return;
        const uint64_t limit = (bit - settleLag_) * kDriverSteps;
        settleKnownBefore(limit);
        // The sums go on over the bits the others have done, so that the counts read are never
        // older than the board keeps; never past the oldest unsettled draw, whose index needs them.
        // With no draw waiting (off the normal path), only once they lag half the board behind.
        if (unsettled() == 0 && cursor_ + GroupBoard::kBits / 2 * kDriverSteps > limit) return;
        const uint64_t oldest = oldestPlace(limit);  // a later draw's place may lie beyond limit
        uint64_t index = 0;
        firstIndexAt(oldest < limit ? oldest : limit, false, &index);
        fetchCounts(bit - settleLag_);
    }
    // Around each step the group runs, every bit (also when the path skips it).
    void beginStep(int32_t step) { at(bit_ * kDriverSteps + static_cast<uint64_t>(step)); }
    void endStep(int32_t step, int32_t inputEnd);
    // Publishes the place reached: at the end of each bit, and before any wait. Off the normal
    // path no group needs another's counts (they are known to be 0) and the others only follow
    // the plan: a place made public moves a cache line between processors, which costs more than
    // the bit's work there, so the place is published a byte at a time then (setLazy).
    void publish() {
        if (lazy_ && reached_ < published_ + kLazyPlaces) return;
        publishNow();
    }
    // Publishes the place reached, exactly: before every wait, so that no group waits for ever.
    void publishNow() {
        if (reached_ == published_) return;
        published_ = reached_;
        board_.next[group_].set(reached_);
    }
    // Whether this bit is off the normal path (set by each group once it knows the bit's plan).
    void setLazy(bool lazy) { lazy_ = lazy; }
    // Notes the path of this bit, as the group has learnt it: the draws' indices are summed with
    // it, from the group's own notes rather than from the plans on the board (a group that knew
    // the path of a byte's bits at its first bit does not wait for their plans).
    void notePath(int32_t normal) { normalOf_[bit_ % GroupBoard::kBits] = normal != 0; }
    BitPlan& plan() { return board_.plans[static_cast<int64_t>(bit_ % GroupBoard::kBits)]; }
    // Waits until group 0 has done the step at this bit (its plan fields are set then).
    const BitPlan& waitPlan(int32_t step);
    // Every group runs on one thread from place on, each step in the driver's order: the draws
    // are settled and the group's maps draw at once from the generator, which continues at the
    // place's first draw. Each of its steps must then start with the generator where the step
    // before left it (Random::advanceTo). REQUIRES: every group has done every place before.
    void drawAtOnceFrom(uint64_t place);

private:
    static constexpr uint64_t kLazyPlaces = 8 * kDriverSteps;
    bool firstIndexAt(uint64_t place, bool wait, uint64_t* index) override;
    // Asks for the line of every other group's counts that holds bit `from` (the four bits from
    // it), which the next fourth bit reads.
    void fetchCounts(uint64_t from) {
        const int64_t at = static_cast<int64_t>(from % GroupBoard::kBits) * GroupBoard::kCountStride;
        for (int32_t g = 0; g < board_.layout.groups; ++g)
            if (g != group_) PREFETCH(&counts_[g][at]);
    }
    // Whether the place is done, when group g runs its step; waits for it when wait is set.
    bool placeDone(uint64_t place, int32_t g, bool wait);
    bool placeDone(uint64_t place, bool wait) { return placeDone(place, board_.layout.owner[place % kDriverSteps], wait); }
    // Whether every group has done every place up to last, as far as this group has seen.
    bool bitDone(uint64_t last) const {
        if (reached_ <= last) return false;
        for (int32_t g = 0; g < board_.layout.groups; ++g)
            if (g != group_ && seen_[g] <= last) return false;
        return true;
    }

    GroupBoard& board_;
    const int32_t group_;
    const uint32_t steps_;
    // How many bits behind the others' counts are read. Running ahead (compressing), 24: the
    // lines read then are long done with, and a byte read again before its draw is settled
    // (a byte later, for the maps' lowest orders) finds its draw at once (settle()). Against the
    // lags before (12 with five groups, 4 with fewer), level 5 took 0.93 of the time on text and
    // 0.97 on x86 code with five groups (six threads), 0.95 and 0.89 on text with three and four;
    // with two, no difference. Fed a bit at a time (decoding), the groups keep to the same bit:
    // there 4, and 12 with five groups, whose followers may run up to seven bits ahead of group 0
    // within a byte (24 took 1.05 of the time on three threads).
    const uint64_t settleLag_;
    uint64_t bit_ = 0;
    int16_t* ends_ = nullptr;
    uint64_t seen_[kMaxModelGroups] = {};  // the last published places read, per group
    uint64_t reached_ = 0, published_ = 0;  // the place of the next step: as reached, as published
    bool lazy_ = false;
    bool atOnce_ = false;  // drawAtOnceFrom
    uint64_t cursor_ = 0;                  // the place whose first draw index is base_
    uint64_t base_ = 0;
    // The cursor's step, and its bit's index into the counts and the plans.
    int32_t cursorStep_ = 0;
    int64_t cursorBit_ = 0;  // (cursor_ / kDriverSteps) % kBits
    uint8_t* counts_[kMaxModelGroups] = {};  // every group's counts
    int32_t toNext_[kDriverSteps] = {};      // places from each step of this group to its next
    bool normalOf_[GroupBoard::kBits] = {};  // [bit % kBits]: the bit is on the normal path
};
