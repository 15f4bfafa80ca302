// The sides of the pipelined predictor: the model threads, and the calling thread that joins,
// mixes and refines their inputs.
#include "models/pipelined_predictor.h"

#include <cstring>
#include <stdexcept>
#include <system_error>

#if defined(__SANITIZE_THREAD__)
#define LURVIK_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LURVIK_TSAN_BUILD 1
#endif
#endif

namespace {
// The history a group keeps: the word model reads lines anywhere back, the others at most 647
// bytes back (the periodic model).
constexpr int64_t kShortHistory = 4096;

// Whether the calling thread judges its waits and goes on alone where they are long. Not under
// the thread sanitizer: there every access is many times slower and nearly every wait is long
// (900 of every 1,024 bytes at level 5), so the threads would stop after the first windows and
// the checks would no longer see them at work (goAloneAt still runs the alone path).
#ifdef LURVIK_TSAN_BUILD
constexpr bool kWatchStalls = false;
#else
constexpr bool kWatchStalls = true;
#endif
}  // namespace

PipelinedPredictor::PipelinedPredictor(CodingState& state, ImageNotes* notes, int32_t modelThreads, Feed feed,
                                       bool mixingThread, bool setsThread)
    : models_(state),
      mixing_(state.level, state.memory),
      ahead_(mixingThread && feed == Feed::Bytes ? new CodingState(state.level, state.memory) : nullptr),
      notes_(notes),
      refinement_(mixing_),
      mixer_(ahead_ ? *ahead_ : mixing_, ModelDriver::kInputs, ModelDriver::kWeightSets,
             ModelDriver::kSelections, ModelDriver::kInitialWeight, Mixer::External{}),
      feed_(feed),
      slots_(feed == Feed::Bits ? kFedSlots : kSlots),
      slotMask_(slots_ - 1),
      mixed_(state.memory,
             ahead_ || runsSetsThread(state, modelThreads, feed, mixingThread, setsThread) ? kMixedSlots : 0),
      mixedNotes_(state.memory, ahead_ ? kMixedSlots : 0) {
    layout_ = layoutOf(state, modelThreads);
    if (layout_.groups > 1) {
        board_.reset(new GroupBoard(state.memory, layout_, halt_));
        board_->lockstep = feed == Feed::Bits;
        joined_.reset(new JoinedInputs(state.memory, ModelDriver::kInputs, ModelDriver::kSelections));
    }
    first_.mixer = &mixer_;
    first_.joined = joined_.get();
    if (runsSetsThread(state, modelThreads, feed, mixingThread, setsThread)) {
        setsState_.reset(new CodingState(state.level, state.memory));
        setsMixer_.reset(new Mixer(*setsState_, ModelDriver::kInputs, ModelDriver::kWeightSets,
                                   ModelDriver::kSelections, ModelDriver::kInitialWeight, Mixer::External{}));
        setsJoined_.reset(new JoinedInputs(state.memory, ModelDriver::kInputs, ModelDriver::kSelections));
        first_.setsBelow = kFirstSetOfSetsThread;
        sets_.mixer = setsMixer_.get();
        sets_.joined = setsJoined_.get();
        sets_.setsFrom = kFirstSetOfSetsThread;
        sets_.leads = false;
    }
    for (int32_t g = 0; g < layout_.groups; ++g) {
        std::unique_ptr<Group> group(new Group());
        group->state = &models_;
        group->leads = g == 0;
        group->fed = feed == Feed::Bits;
        group->ringMask = slotMask_;
        if (g > 0) {
            group->own.reset(new CodingState(state.level, &group->stats));
            const uint32_t steps = layout_.steps(g);
            group->own->history.setSize((steps >> kWordStep) & 1 ? state.history.size() : kShortHistory);
            group->own->random.copyFrom(state.random);
            group->state = group->own.get();
        }
        if (board_) {
            group->link.reset(new GroupLink(*board_, g, group->state->random, state.memory));
            group->state->random.setLate(group->link.get());
        }
        group->slots.reserve(slots_);
        group->firstSlot = slotOf_.size();
        for (uint32_t k = 0; k < slots_; ++k) {
            group->slots.emplace_back(new Slot(state.memory));
            slotOf_.push_back(group->slots.back().get());
            inputsOf_.push_back(group->slots.back()->inputs.inputData());
            selectionsOf_.push_back(group->slots.back()->inputs.selectedData());
        }
        groups_.push_back(std::move(group));
    }
    models_.notes = this;
    for (auto& group : groups_) {
        try {
            Group* g = group.get();
            g->thread = std::thread([this, g] { runModels(*g); });
            if (ahead_ && g == groups_.back().get()) mixingThread_ = std::thread([this] { runMixing(); });
            if (setsMixer_ && g == groups_.back().get()) mixingThread_ = std::thread([this] { runSets(); });
        } catch (...) {
            halt();
            models_.notes = notes_;
            models_.random.setLate(nullptr);
            throw;
        }
    }
}

void PipelinedPredictor::wakeAllToHalt() {
    halt_.store(true, std::memory_order_seq_cst);
    given_.wake();
    trained_.wake();
    fed_.wake();
    mixedCount_.wake();
    taken_.wake();
    for (auto& group : groups_) {
        group->produced.wake();
        group->made.wake();
    }
    if (board_)
        for (int32_t g = 0; g < layout_.groups; ++g) board_->next[g].wake();
}

void PipelinedPredictor::halt() {
    wakeAllToHalt();
    if (mixingThread_.joinable()) mixingThread_.join();
    for (auto& group : groups_)
        if (group->thread.joinable()) group->thread.join();
}

PipelinedPredictor::~PipelinedPredictor() {
    halt();
    models_.notes = notes_;
    models_.random.setLate(nullptr);
    // What the other groups made on their threads counts in the run's figure as if still held at
    // its end.
    int64_t held = 0;
    for (auto& group : groups_) held += group->stats.peak;
    models_.memory->note(held);
    groups_.clear();
    models_.memory->note(-held);
}

void PipelinedPredictor::give(const uint8_t* bytes, size_t n) {
    bytesStart_ = given_.get();
    bytes_ = bytes;
    given_.set(bytesStart_ + n);
}

GroupLayout PipelinedPredictor::layoutOf(const CodingState& state, int32_t modelThreads) {
    // The groups follow the bytes from the start of the run.
    const bool fresh = state.bytePos == 0 && state.bitPos == 0;
    return groupLayout(state.level, fresh ? modelThreads : 1);
}

bool PipelinedPredictor::runsSetsThread(const CodingState& state, int32_t modelThreads, Feed feed,
                                        bool mixingThread, bool setsThread) {
    return setsThread && feed == Feed::Bytes && !mixingThread && layoutOf(state, modelThreads).groups > 1;
}

void PipelinedPredictor::fail() {
    {
        std::lock_guard<std::mutex> lock(failureMutex_);
        if (!failure_) failure_ = std::current_exception();
    }
    wakeAllToHalt();
}

PipelinedPredictor::Slot& PipelinedPredictor::beginModelBit(Group& group, uint64_t k, int32_t y) {
    // Fed a bit at a time, the models are never ahead of the slot the calling thread reads.
    if (!group.fed) {
        // The calling thread's count is looked at again only when the one seen last does not
        // release the next slot: its line moves from the calling thread's cache at every look.
        uint64_t trained = group.trained;
        if (k > kSlots && trained <= k - kSlots) {
            trained = trained_.get();
            if (trained <= k - kSlots - 1) {
                if (group.link) group.link->publishNow();  // the others may wait for it
                if (!trained_.waitAbove(k - kSlots - 1, halt_)) throw PipelineHalted();
                trained = trained_.get();
            }
            group.trained = trained;
        }
        // The next slot's lines are taken while this bit is modelled, once it is released (by
        // this thread's caches when it runs alone, where they mostly are already).
        if (!group.alone && (k + 1 <= kSlots || trained > k - kSlots)) own(group, k + 1);
    }
    CodingState& state = *group.state;
    Slot& slot = *group.slots[k & group.ringMask];
    state.lastBit = y;
    state.update();
    if (!group.driver) group.driver.reset(new ModelDriver(state, group.link.get(), group.leads && !group.fed));
    slot.inputs.clear();
    slot.hasNote = false;
    if (group.leads) filling_ = &slot;
    if (group.link) group.link->startBit(k, slot.ends());
    return slot;
}

void PipelinedPredictor::endModelBit(Group& group, Slot& slot) {
    group.lastInputs = slot.inputs.inputCount();
    if (group.link) group.link->publish();
    if (!group.leads) return;
    if (!group.fed) {
        const JpegBit& jpeg = group.driver->jpegBit();
        slot.jpegMode = static_cast<uint8_t>(jpeg.mode);
        if (jpeg.mode == JpegBit::Mix)
            slot.jpeg = jpeg;
        else if (jpeg.mode != JpegBit::None)
            slot.jpeg.mode = jpeg.mode;
    }
    const CodingState& state = *group.state;
    slot.c0 = static_cast<uint8_t>(state.partialByte);
    slot.c1 = static_cast<uint8_t>(state.byteBack(1));
    slot.c2 = static_cast<uint8_t>(state.byteBack(2));
    slot.c3 = static_cast<uint8_t>(state.byteBack(3));
}

void PipelinedPredictor::modelBit(Group& group, uint64_t k, int32_t y) {
    Slot& slot = beginModelBit(group, k, y);
    group.driver->fill(slot.inputs);
    endModelBit(group, slot);
}

void PipelinedPredictor::modelBitInSteps(uint64_t k, int32_t y) {
    // Every step of the bit in the driver's order, each by its group, with one generator: each
    // group's copy takes up the draws where the step before left them. Each group's place is
    // made public after each of its parts, as the others look for it there (for the plan).
    Slot* slots[kMaxModelGroups] = {};
    const auto run = [&](Group& group, auto&& part) {
        Random& random = group.state->random;
        random.advanceTo(drawn_);
        part();
        drawn_ = random.position();
        group.link->publishNow();
    };
    for (int32_t g = 0; g < layout_.groups; ++g) {
        Group& group = *groups_[g];
        slots[g] = &beginModelBit(group, k, y);
        run(group, [&] { group.driver->beginSteps(slots[g]->inputs); });
    }
    for (int32_t p = kSparseAStep; p < kDriverSteps; ++p) {
        const int32_t g = layout_.owner[p];
        run(*groups_[g], [&] { groups_[g]->driver->runStep(slots[g]->inputs, p); });
    }
    for (int32_t g = 0; g < layout_.groups; ++g) {
        Group& group = *groups_[g];
        group.driver->endSteps(slots[g]->inputs);
        endModelBit(group, *slots[g]);
        group.link->publishNow();
    }
    // The run's generator (group 0's) where one thread's would stand.
    models_.random.advanceTo(drawn_);
}

void PipelinedPredictor::runModels(Group& group) {
    try {
        if (group.fed) {
            group.driver.reset(new ModelDriver(*group.state, group.link.get()));
            group.made.set(1);
            for (uint64_t k = 1;; ++k) {
                if (k == 8 * stopAt_.load(std::memory_order_acquire) + 1) {
                    // Stopped (the calling thread goes on alone): the others may still look
                    // for this group's place in the bit before.
                    if (group.link) group.link->publishNow();
                    return;
                }
                if (fed_.get() < 2 * k) {
                    // Before it waits for the bit, the others learn where it is.
                    if (group.link) group.link->publishNow();
                    if (!fed_.waitAbove(2 * k - 1, halt_, kFedSpins)) return;
                }
                modelBit(group, k, static_cast<int32_t>(fed_.get() & 1));
                group.produced.set(k);
                own(group, k + 1);
            }
        }
        uint64_t position = 0;  // bytes taken
        uint64_t k = 1;         // the slot written next: it predicts bit k
        while (position != stopAt_.load(std::memory_order_acquire) && given_.waitAbove(position, halt_)) {
            const int32_t c = bytes_[position - bytesStart_];
            ++position;
            group.state->byteAhead = c;
            for (int i = 7; i >= 0; --i, ++k) modelBit(group, k, (c >> i) & 1);
            // Published once a byte: the calling thread needs a slot at most 8 bits later.
            group.produced.set(k - 1);
            // Before it waits for more bytes, the others learn where it is.
            if (group.link && given_.get() <= position) group.link->publishNow();
        }
        // Stopped (the calling thread goes on alone): the groups still at the bytes before need
        // to see this one's place there.
        if (group.link) group.link->publishNow();
    } catch (const PipelineHalted&) {
    } catch (...) {
        fail();
    }
}

void PipelinedPredictor::own(Group& group, uint64_t k) {
    // The lines slot k is written on are asked for ahead of its bit (while the thread waits, or
    // models the bit before): the calling thread read them some bits ago, and each is taken back
    // from its cache now rather than by the bit's stores, which would wait for it one by one.
    const size_t i = group.firstSlot + (k & group.ringMask);
    const char* s = reinterpret_cast<const char*>(slotOf_[i]);
    for (const char* p = s; p < s + sizeof(Slot); p += 64) PREFETCH_OWN(p);
    const char* data = reinterpret_cast<const char*>(Slot::endsOf(inputsOf_[i]));
    for (int32_t off = 0; off < (Slot::kHeaderLanes + group.lastInputs) * 2; off += 64) PREFETCH_OWN(data + off);
    if (group.leads) PREFETCH_OWN(selectionsOf_[i]);
}

void PipelinedPredictor::prepare() {
    for (auto& group : groups_)
        if (!group->made.waitAbove(0, halt_)) rethrowFailure();
}

void PipelinedPredictor::rethrowFailure() {
    std::lock_guard<std::mutex> lock(failureMutex_);
    if (failure_) std::rethrow_exception(failure_);
    throw PipelineHalted();
}

void PipelinedPredictor::imageFound(int32_t kind, int32_t width, int32_t height, int32_t samples) {
    Slot& s = *filling_;
    s.hasNote = true;
    s.note = Note{kind, width, height, samples};
}

void PipelinedPredictor::fetchAhead(FirstLayer& side, uint64_t j) {
    // Loads, not prefetches: the lines were written on other processors, and a prefetch of them
    // was measured to leave the join waiting for them all the same. The loads are independent of
    // each other and of the bit's work, so their misses overlap. The inputs' size is taken from
    // the group's last slot mixed: a slot's own count would be read from the line its model
    // thread wrote, and that read would wait for the line.
    uint32_t sum = 0;
    for (size_t g = 0; g < groups_.size(); ++g) {
        const size_t i = g * slots_ + (j & slotMask_);
        const volatile uint8_t* s = reinterpret_cast<const uint8_t*>(slotOf_[i]);
        if (g == 0) {  // the bytes, a note and the selections
            for (size_t off = 0; off < sizeof(Slot); off += 64) sum += s[off];
            sum += *reinterpret_cast<const volatile uint8_t*>(selectionsOf_[i]);
        }
        // The ends of the steps and the inputs.
        const volatile uint8_t* p = reinterpret_cast<const uint8_t*>(Slot::endsOf(inputsOf_[i]));
        for (int32_t off = 0; off < (Slot::kHeaderLanes + side.lastCount[g]) * 2; off += 64) sum += p[off];
    }
    side.fetchedSum += sum;
}

MixerInputs& PipelinedPredictor::join(FirstLayer& side, uint64_t k) {
    MixerInputs& in = *side.joined;
    in.clear();
    int32_t start[kMaxModelGroups] = {};
    for (int32_t p = 0; p < kDriverSteps; ++p) {
        const int32_t g = layout_.owner[p];
        const size_t i = static_cast<size_t>(g) * slots_ + (k & slotMask_);
        const int32_t end = Slot::endsOf(inputsOf_[i])[p];
        const int32_t n = end - start[g];
        if (n > 0) std::memcpy(in.claimInputs(n), inputsOf_[i] + start[g], static_cast<size_t>(n) * 2);
        start[g] = end;
    }
    for (int32_t g = 0; g < layout_.groups; ++g) side.lastCount[g] = start[g];
    const MixerInputs& lead = slotOf_[k & slotMask_]->inputs;
    // The leading group's selections, as they were made (a range of 0 keeps the base at 0), of
    // the sets this side mixes.
    for (int32_t i = 0; i < lead.selectedCount(); ++i) {
        const int32_t set = lead.selected(i);
        if (set >= side.setsFrom && set < side.setsBelow) in.selectWeightSet(set, 0);
    }
    return in;
}

MixerInputs& PipelinedPredictor::takeInputs(FirstLayer& side, uint64_t k) {
    // The inputs of bit k - 1 learn the bit and their slot goes back to the model threads (from
    // the side that leads, which has seen the other side past the slot).
    side.mixer->train();
    if (side.leads && (k & 7) == 1 && k > 1) trained_.set(k - 1);  // released a byte at a time
    if (side.seen < k + kAhead) {
        // Waits only for slot k; the slots after it are fetched ahead as they become known.
        uint64_t seen = UINT64_MAX;
        for (auto& group : groups_) {
            uint64_t produced = group->produced.get();
            if (produced < k) {
                if (!group->produced.waitAbove(k - 1, halt_, group->fed ? kFedSpins : 4000, &side.longWaits))
                    rethrowFailure();
                produced = group->produced.get();
            }
            if (produced < seen) seen = produced;
        }
        side.seen = seen;
    }
    // The slots up to kAhead bits ahead, once written, are fetched from the model threads' caches
    // now, so that reading them later does not wait; at most two a bit, so that a byte that has
    // just come does not ask for more lines at once than can be in flight.
    if (side.fetched < k - 1) side.fetched = k - 1;
    const uint64_t until = side.seen < k + kAhead ? side.seen : k + kAhead;
    if (!side.alone)
        for (int32_t n = 0; n < 2 && side.fetched < until; ++n) fetchAhead(side, ++side.fetched);
    // The weight sets the next bit selects and this one does not are fetched from the second
    // level while this bit is mixed (the two slots' lines have mostly been read ahead by now).
    Slot& slot = *slotOf_[k & slotMask_];
    if (side.seen > k) {
        const Slot& after = *slotOf_[(k + 1) & slotMask_];
        const int32_t count = after.inputs.selectedCount();
        if (count == slot.inputs.selectedCount()) {
            const int32_t* a = selectionsOf_[(k + 1) & slotMask_];
            const int32_t* b = selectionsOf_[k & slotMask_];
            // As many weights as the last bit mixed inputs: the next bit's are nearly always as
            // many (at level 1 a tenth of the set's length or less).
            int32_t inputs = 0;
            for (int32_t g = 0; g < layout_.groups; ++g) inputs += side.lastCount[g];
            for (int32_t i = 0; i < count; ++i)
                if (a[i] != b[i] && a[i] >= side.setsFrom && a[i] < side.setsBelow)
                    side.mixer->prefetchSet(a[i], inputs);
        }
        if (side.leads && after.jpegMode == JpegBit::Mix && jpegMixing_)
            jpegMixing_->prefetch(after.jpeg.apm2Context);
    }
    // The JPEG stage runs on the leading side: the other mixes no set of a JPEG bit.
    const int32_t jpegMode = side.leads ? slot.jpegMode : static_cast<int32_t>(JpegBit::None);
    int32_t jpegInput = 0;
    if (jpegMode != JpegBit::None) {
        if (!jpegMixing_) jpegMixing_.reset(new JpegMixing(ahead_ ? *ahead_ : mixing_));
        jpegInput = jpegMixing_->run(slot.jpeg);
    }
    MixerInputs* inputs = &slot.inputs;
    if (side.joined) inputs = &join(side, k);
    else side.lastCount[0] = slot.inputs.inputCount();
    if (jpegMode == JpegBit::Mix) inputs->inputData()[slot.jpeg.at] = static_cast<int16_t>(jpegInput);
    return *inputs;
}

void PipelinedPredictor::takeBytes(int32_t c0, int32_t c1, int32_t c2, int32_t c3, const Note* note,
                                   int32_t next) {
    if (next != 1) refinement_.prefetch(next);
    if (note && notes_) notes_->imageFound(note->kind, note->width, note->height, note->samples);
    if (c0 == 1)
        refinement_.nextByte(static_cast<uint32_t>(c1), static_cast<uint32_t>(c2), static_cast<uint32_t>(c3));
    refinement_.ahead(c0);
}

template <class MixBit>
void PipelinedPredictor::mixGivenBits(FirstLayer& side, CodingState& state, MixBit mixBit) {
    try {
        uint64_t position = 0;  // bytes taken
        uint64_t k = 1;         // the bit mixed next
        while (position != stopAt_.load(std::memory_order_acquire) && given_.waitAbove(position, halt_)) {
            const int32_t c = bytes_[position - bytesStart_];
            ++position;
            for (int i = 7; i >= 0; --i, ++k) {
                if (!waitForEntry(side, k)) return;
                state.lastBit = (c >> i) & 1;
                // The line of an entry a few bits on is taken back from the calling thread's
                // cache now, rather than by the stores of its bit.
                PREFETCH_OWN(&mixed_[(k + 8) & (kMixedSlots - 1)]);
                MixerInputs& in = takeInputs(side, k);
                const uint32_t at = static_cast<uint32_t>(k) & (kMixedSlots - 1);
                mixBit(k, at, in, mixed_[at]);
            }
            // Published once a byte, as the slots are.
            mixedCount_.set(k - 1);
        }
    } catch (const PipelineHalted&) {
    } catch (...) {
        fail();
    }
}

void PipelinedPredictor::mixFirstLayer(uint64_t k, uint32_t at, MixerInputs& in, Mixed& m) {
    const Slot& slot = *slotOf_[k & slotMask_];
    mixer_.predictFirstLayer(in, m.st);
    m.c0 = slot.c0;
    m.c1 = slot.c1;
    m.c2 = slot.c2;
    m.c3 = slot.c3;
    m.hasNote = slot.hasNote;
    if (slot.hasNote) mixedNotes_[at] = slot.note;
}

void PipelinedPredictor::runMixing() {
    mixGivenBits(first_, *ahead_,
                 [this](uint64_t k, uint32_t at, MixerInputs& in, Mixed& m) { mixFirstLayer(k, at, in, m); });
}

void PipelinedPredictor::watchStalls(uint64_t k) {
    // The first windows are not judged: there the model thread makes its tables and touches
    // their pages first, and the waits for it say nothing of the processors.
    // (With a mixing thread, first_ is that thread's.)
    const int32_t waits = ahead_ ? mixedLongWaits_ : first_.longWaits + mixedLongWaits_;
    const int32_t most = feed_ == Feed::Bytes ? kAloneLongWaits : kAloneFedLongWaits;
    if (k > kAloneFirstWindows * kAloneWindow && waits - longWaitsBefore_ >= most)
        goAloneAt((k - 1) / 8 + (feed_ == Feed::Bytes ? kAloneLead : 1));
    longWaitsBefore_ = waits;
}

void PipelinedPredictor::goAloneAt(uint64_t byte) {
    if (aloneFrom_ != UINT64_MAX) return;
    // No thread can reach the byte before it takes a count that this thread releases after this
    // store (the slots a byte at a time, kSlots bits ahead at most; the mixed entries the same,
    // kMixedSlots ahead; fed bits, each bit the one after the last fed), so each sees it there.
    stopAt_.store(byte, std::memory_order_release);
    aloneFrom_ = 8 * byte + 1;
}

void PipelinedPredictor::runAlone(uint64_t k, int32_t y) {
    if (k == aloneFrom_) {
        // Every other thread has written its last bit (this thread has taken it) and stops at
        // the top of its loop.
        for (auto& group : groups_) group->thread.join();
        if (mixingThread_.joinable()) mixingThread_.join();
        if (failure_) rethrowFailure();
        // (Each side reads a flag of its own, on lines it writes: this thread writes its own
        // lines at every bit, and a flag there read by the others at every bit would move them.)
        for (auto& group : groups_) group->alone = true;
        first_.alone = sets_.alone = true;
        // Two slots a group from here, which stay in the caches (the threads' last slot, which
        // the Mixer learns from next, lies at an index of the other parity than this bit's).
        slotMask_ = 1;
        for (auto& group : groups_) group->ringMask = slotMask_;
        // The groups' draws are settled, and from here every group draws at once.
        if (board_) {
            for (auto& group : groups_) group->link->drawAtOnceFrom(k * kDriverSteps);
            drawn_ = models_.random.position();
        }
    }
    // As the model threads would: the byte ahead at its first bit, then the bit's slots.
    if (feed_ == Feed::Bytes && (k & 7) == 1)
        for (auto& group : groups_) group->state->byteAhead = bytes_[(k - 1) / 8 - bytesStart_];
    if (layout_.groups == 1)
        modelBit(*groups_[0], k, y);
    else
        modelBitInSteps(k, y);
    for (auto& group : groups_) group->produced.set(k);
    const uint32_t at = static_cast<uint32_t>(k) & (kMixedSlots - 1);
    if (setsMixer_) {
        // As the sets thread would.
        setsState_->lastBit = y;
        mixSets(k, takeInputs(sets_, k), mixed_[at]);
        mixedCount_.set(k);
    }
    if (!ahead_) return;
    // As the mixing thread would.
    ahead_->lastBit = y;
    MixerInputs& in = takeInputs(first_, k);
    mixFirstLayer(k, at, in, mixed_[at]);
    mixedCount_.set(k);
}

void PipelinedPredictor::fetchMixed(uint64_t j) {
    // A load, for the same reason as fetchAhead's.
    mixedSum_ += *reinterpret_cast<const volatile uint8_t*>(&mixed_[j & (kMixedSlots - 1)]);
}

int32_t PipelinedPredictor::nextMixed(uint64_t k, int32_t y) {
    if (mixedSeen_ < k) {
        if (!mixedCount_.waitAbove(k - 1, halt_, 4000, &mixedLongWaits_)) rethrowFailure();
        mixedSeen_ = mixedCount_.get();
    }
    if ((k & 7) == 1 && k > 1) taken_.set(k - 1);  // released a byte at a time
    // The entries of a byte just mixed are fetched at once (four lines), so that their misses
    // overlap.
    if (mixedFetched_ < k) mixedFetched_ = k;
    const uint64_t until = mixedSeen_ < k + 8 ? mixedSeen_ : k + 8;
    while (mixedFetched_ < until) fetchMixed(++mixedFetched_);
    const uint32_t at = static_cast<uint32_t>(k) & (kMixedSlots - 1);
    const Mixed& m = mixed_[at];
    const int32_t next = mixedSeen_ > k ? mixed_[(k + 1) & (kMixedSlots - 1)].c0 : 1;
    takeBytes(m.c0, m.c1, m.c2, m.c3, m.hasNote ? &mixedNotes_[at] : nullptr, next);
    return refinement_.refine(mixer_.predictSecondLayer(m.st, y));
}

int32_t PipelinedPredictor::next(int32_t y) {
    const uint64_t k = ++bit_;
    mixing_.lastBit = y;
    if (k >= aloneFrom_)
        runAlone(k, y);
    else if (kWatchStalls && (k & (kAloneWindow - 1)) == 1)
        watchStalls(k);
    if (ahead_) return nextMixed(k, y);
    if (feed_ == Feed::Bits) fed_.set(2 * k + static_cast<uint64_t>(y));
    // The sets thread has mixed bit k, and so is done with the slots released below.
    if (setsMixer_ && mixedSeen_ < k) {
        if (!mixedCount_.waitAbove(k - 1, halt_, 4000, &mixedLongWaits_)) rethrowFailure();
        mixedSeen_ = mixedCount_.get();
    }
    MixerInputs& inputs = takeInputs(first_, k);
    const Slot& slot = *slotOf_[k & slotMask_];
    const int32_t next = first_.seen > k ? slotOf_[(k + 1) & slotMask_]->c0 : 1;  // in the next slot
    takeBytes(slot.c0, slot.c1, slot.c2, slot.c3, slot.hasNote ? &slot.note : nullptr, next);
    if (!setsMixer_) return refinement_.refine(mixer_.predict(inputs));
    // The stretched outputs of the sets mixed here and of those mixed by the sets thread,
    // in the order of the selections.
    if ((k & 7) == 1 && k > 1) taken_.set(k - 1);  // released a byte at a time
    int16_t own[Mixer::kSecondLayerInputs];
    mixer_.predictFirstLayer(inputs, own);
    const int16_t* theirs = mixed_[k & (kMixedSlots - 1)].st;
    int16_t st[Mixer::kSecondLayerInputs] = {};
    const MixerInputs& lead = slot.inputs;
    for (int32_t i = 0, a = 0, b = 0; i < lead.selectedCount(); ++i)
        st[i] = lead.selected(i) < kFirstSetOfSetsThread ? own[a++] : theirs[b++];
    return refinement_.refine(mixer_.predictSecondLayer(st, y));
}

bool PipelinedPredictor::waitForEntry(FirstLayer& side, uint64_t k) {
    // Entry k is free once the calling thread has taken the one kMixedSlots before it; the count
    // it releases is looked at again only when the last seen does not free it.
    if (k > kMixedSlots && side.takenSeen < k - kMixedSlots) {
        side.takenSeen = taken_.get();
        if (side.takenSeen < k - kMixedSlots) {
            if (!taken_.waitAbove(k - kMixedSlots - 1, halt_)) return false;
            side.takenSeen = taken_.get();
        }
    }
    return true;
}

void PipelinedPredictor::mixSets(uint64_t k, MixerInputs& in, Mixed& m) {
    // The JPEG stage's input is not in these inputs: a JPEG bit must select none of these sets
    // (it selects below kOtherPathsSetsEnd), or the bytes would not be one thread's.
    if (in.selectedCount() > 0 && slotOf_[k & slotMask_]->jpegMode == JpegBit::Mix)
        throw std::logic_error("a JPEG bit selected a weight set of the sets thread");
    setsMixer_->predictFirstLayer(in, m.st);
}

void PipelinedPredictor::runSets() {
    mixGivenBits(sets_, *setsState_,
                 [this](uint64_t k, uint32_t, MixerInputs& in, Mixed& m) { mixSets(k, in, m); });
}
