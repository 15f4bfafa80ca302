// The waits of the pipelined predictor, the group layouts, and how a group learns the indices of
// its late draws from the board.
#include "models/model_groups.h"

#include <stdexcept>
#include <thread>

#include "core/platform.h"

bool WaitableCount::waitAbove(uint64_t x, const std::atomic<bool>& stop, int32_t spins, int32_t* longWaits) {
    // A wait that reaches its first offer of the processor is timed from there where asked.
    std::chrono::steady_clock::time_point start;
    bool timed = false;
    const auto done = [&](bool above) {
        if (timed && std::chrono::steady_clock::now() - start > kLongWait) ++*longWaits;
        return above;
    };
    // A few microseconds of spinning: the other side usually delivers within a byte.
    for (int32_t i = 1; i <= spins; ++i) {
        if (value_.load(std::memory_order_acquire) > x) return done(true);
        if (stop.load(std::memory_order_acquire)) return done(false);
        LURVIK_PAUSE();
        // Now and then the processor is offered to another thread: when both sides share one
        // processor, the one waited for runs at once.
        if ((i & 255) == 0) {
            if (longWaits && !timed) {
                timed = true;
                start = std::chrono::steady_clock::now();
            }
            std::this_thread::yield();
        }
    }
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto ready = [&] {
            return value_.load(std::memory_order_seq_cst) > x || stop.load(std::memory_order_seq_cst);
        };
        while (!ready()) cv_.wait_for(lock, kSleepSlice);
    }
    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    return done(value_.load(std::memory_order_acquire) > x);
}

bool WaitableCount::pollAbove(uint64_t x, const std::atomic<bool>& stop, std::chrono::microseconds every) {
    while (value_.load(std::memory_order_acquire) <= x) {
        if (stop.load(std::memory_order_acquire)) return false;
        std::this_thread::sleep_for(every);
    }
    return true;
}

GroupLayout groupLayout(int32_t level, int32_t groups) {
    GroupLayout layout;
    if (level < 4 || groups < 2) return layout;
    // Shares of the models' time in a level-5 bit, measured per step on text (and on x86 code):
    // prefix, order and run maps 0.16 (0.14); the sparse maps a 0.12 (0.11), c 0.07, b 0.12,
    // e 0.04, d 0.06; word 0.17 (0.16), recurrence 0.13 (0.12), indirect 0.06, distance 0.03,
    // periodic 0.015, x86 0.006 (0.075). Each layout is the one whose largest group is smallest
    // on both: two groups 0.49 and 0.51 (0.51, 0.49); three at most 0.35; four at most 0.27; five
    // at most 0.22 (0.21). Group 0 also leads (the plan, the selections, the slot's bytes) and
    // settles its draws against every other group's counts: on x86 code, where the x86 model
    // runs, the three-group layout was measured faster with it in another group (0.91 of the
    // time, on a shared library), though that group's share is larger then (0.40 against group
    // 0's 0.28). With five groups, since the others wait for group 0's plan only once a byte,
    // group 0 has time to spare: there the x86 model is group 0's (0.93 of the time on the shared
    // library; in group 3 that group was the slowest, at 0.26).
    //                                      pre ord run  a  c  b  e  d dis per rec wrd ind x86
    static const int8_t two[kDriverSteps] = {0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 0, 0, 0};
    static const int8_t three[kDriverSteps] = {0, 0, 0, 2, 2, 0, 1, 2, 2, 0, 1, 1, 2, 1};
    static const int8_t four[kDriverSteps] = {0, 0, 0, 3, 3, 2, 0, 0, 1, 3, 2, 1, 3, 1};
    static const int8_t five[kDriverSteps] = {0, 0, 0, 4, 2, 3, 1, 3, 4, 2, 2, 1, 4, 0};
    const int8_t* owner = groups >= 5 ? five : groups == 4 ? four : groups == 3 ? three : two;
    layout.groups = groups >= 5 ? 5 : groups;
    for (int32_t p = 0; p < kDriverSteps; ++p) layout.owner[p] = owner[p];
    return layout;
}

GroupBoard::GroupBoard(MemoryStats* stats, const GroupLayout& l, const std::atomic<bool>& h)
    : layout(l),
      halt(h),
      drawCounts(stats, static_cast<int64_t>(kBits) * kCountStride * kMaxModelGroups),
      plans(stats, static_cast<int64_t>(kBits)) {
    // The first bit is bit 1 (slot k predicts bit k).
    for (int32_t g = 0; g < layout.groups; ++g) next[g].set(nextPlaceOf(g, kDriverSteps - 1));
}

uint64_t GroupBoard::nextPlaceOf(int32_t g, uint64_t after) const {
    uint64_t place = after + 1;
    while (layout.owner[place % kDriverSteps] != g) ++place;
    return place;
}

GroupLink::GroupLink(GroupBoard& board, int32_t group, Random& random, MemoryStats* stats)
    : LateDraws(random, stats),
      board_(board),
      group_(group),
      steps_(board.layout.steps(group)),
      settleLag_(!board.lockstep ? 24 : board.layout.groups >= 5 ? 12 : 4) {
    reached_ = published_ = board.next[group].get();
    cursor_ = kDriverSteps;  // the first place of bit 1: no draw before it
    cursorStep_ = 0;
    cursorBit_ = 1;
    for (int32_t g = 0; g < board.layout.groups; ++g) counts_[g] = board.drawCountsOf(g);
    for (int32_t p = 0; p < kDriverSteps; ++p)
        toNext_[p] = static_cast<int32_t>(board.nextPlaceOf(group, static_cast<uint64_t>(p)) - static_cast<uint64_t>(p));
}

void GroupLink::endStep(int32_t step, int32_t inputEnd) {
    counts_[group_][static_cast<int64_t>(bit_ % GroupBoard::kBits) * GroupBoard::kCountStride + step] =
        static_cast<uint8_t>(drawsHere());
    ends_[step] = static_cast<int16_t>(inputEnd);
    reached_ = bit_ * kDriverSteps + static_cast<uint64_t>(step + toNext_[step]);
}

bool GroupLink::placeDone(uint64_t place, int32_t g, bool wait) {
    if (g == group_) return reached_ > place;
    if (seen_[g] > place) return true;
    seen_[g] = board_.next[g].get();
    if (seen_[g] > place) return true;
    if (!wait) return false;
    publishNow();
    // Off the normal path this group only follows group 0's plans, which come a byte at a time:
    // it looks again now and then instead of spinning, leaving the processor to others (group 0
    // runs alone there). Otherwise the groups keep within a few bits of each other: a longer wait
    // means the other group has lost its processor, and this one sleeps rather than keep one busy.
    // Fed bit by bit (decoding), every group meets the decoder at each bit: none may poll.
    WaitableCount& count = board_.next[g];
    const bool poll = lazy_ && g == 0 && !board_.lockstep;
    const bool done = poll ? count.pollAbove(place, board_.halt, std::chrono::microseconds(20))
                           : count.waitAbove(place, board_.halt, 1000);
    if (!done) throw PipelineHalted();
    seen_[g] = board_.next[g].get();
    return true;
}

const BitPlan& GroupLink::waitPlan(int32_t step) {
    placeDone(bit_ * kDriverSteps + static_cast<uint64_t>(step), true);
    return plan();
}

void GroupLink::drawAtOnceFrom(uint64_t place) {
    settleKnown();
    uint64_t index = 0;
    if (unsettled() != 0 || !firstIndexAt(place, false, &index))
        throw std::logic_error("a group's draws are not known where the groups go on one thread");
    handBack(index);
    atOnce_ = true;
}

bool GroupLink::firstIndexAt(uint64_t place, bool wait, uint64_t* index) {
    // The cursor, its step and bit and the sum in locals, stepped together without a division:
    // the loop runs over every place of the driver's order.
    uint64_t cursor = cursor_, base = base_;
    int32_t step = cursorStep_;
    int64_t bit = cursorBit_;
    const int8_t* owner = board_.layout.owner;
    bool known = true;
    while (cursor < place) {
        const int64_t atStart = bit * GroupBoard::kCountStride;  // the bit's first count
        // A whole bit at once when every group has done it (its plan is known then) and it is on
        // the normal path.
        if (step == 0 && cursor + kDriverSteps <= place && bitDone(cursor + kDriverSteps - 1) && normalOf_[bit]) {
            uint32_t sum = 0;
            for (int32_t p = 0; p < kDriverSteps; ++p) sum += counts_[owner[p]][atStart + p];
            base += sum;
            cursor += kDriverSteps;
            if (++bit == static_cast<int64_t>(GroupBoard::kBits)) bit = 0;
            continue;
        }
        // Place by place, to the end of this bit or to place. Off the normal path (JPEG scan
        // data, an image) every group but the first skips its steps and draws nothing: its count
        // there is known without waiting for it. This group knows the path of every bit up to the
        // current one (its notes).
        const bool offPath = !normalOf_[bit];
        const uint64_t bitStart = cursor - static_cast<uint64_t>(step);
        const int32_t stop = place - bitStart >= static_cast<uint64_t>(kDriverSteps)
                                 ? kDriverSteps
                                 : static_cast<int32_t>(place - bitStart);
        int32_t s = step;
        for (; s < stop; ++s) {
            const int32_t g = owner[s];
            if (offPath && g != 0 && g != group_) continue;
            const uint64_t here = bitStart + static_cast<uint64_t>(s);
            const uint64_t done = g == group_ ? reached_ : seen_[g];
            if (done <= here && !placeDone(here, g, wait)) {
                known = false;
                break;
            }
            base += counts_[g][atStart + s];
        }
        cursor = bitStart + static_cast<uint64_t>(s);
        step = s;
        if (!known) break;
        if (step == kDriverSteps) {
            step = 0;
            if (++bit == static_cast<int64_t>(GroupBoard::kBits)) bit = 0;
        }
    }
    cursor_ = cursor;
    base_ = base;
    cursorStep_ = step;
    cursorBit_ = bit;
    if (known) *index = base;
    return known;
}
