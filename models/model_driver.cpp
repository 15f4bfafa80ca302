// The model driver: follows the segment framing in the coded bytes, calls every model in its fixed
// order, runs the order-n contexts and long run contexts, and selects the main Mixer's weight sets.
//
// Three paths: while the JPEG model decodes scan data, or the image model covers an image, the bit
// goes to that model and the driver selects a few weight sets of its own; otherwise (the normal
// path) the order-n contexts and, at levels 4..9, the other models run. The order of the models and
// of their inputs is part of the format. A group of a split driver runs the same steps for its
// steps only (models/model_groups.h).
#include "models/model_driver.h"

namespace {
constexpr int32_t kX86 = 2;

// The order hashes after byte c: each order's hash from the one below it (order 0's stays 0).
FORCE_INLINE void shiftOrderHashes(const uint32_t* from, uint32_t c, uint32_t* to) {
    for (int i = 14; i >= 1; --i) to[i] = from[i - 1] * 257u + c + 1u;
    to[0] = from[0];
}

// Gives the order contexts of a byte, from its hashes, to the maps in the order they are set: to
// order(i, hash) the order map's nine (i counts them), to run(r, hash) the run maps' three.
template <class Order, class Run>
FORCE_INLINE void placeOrderContexts(const uint32_t* h, Order order, Run run) {
    for (int i = 0; i <= 6; ++i) order(i, h[i]);
    run(0, h[7]);
    order(7, h[8]);
    run(1, h[10]);
    run(2, h[12]);
    order(8, h[14]);
}

// Adds with wrap-around: a damaged stream can give any 32-bit segment length.
FORCE_INLINE int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
}  // namespace

ModelDriver::ModelDriver(CodingState& state, GroupLink* link, bool deferJpegMixing)
    : cs(state), link_(link), steps_(link ? link->steps() : (1u << kDriverSteps) - 1u) {
    if (!runs(kPrefixStep)) return;
    orderMap.reset(new ContextMap(state, static_cast<int64_t>(state.memUnit()) * 32, 9));
    runMap1.reset(new RunContextMap(state, state.memUnit()));
    runMap2.reset(new RunContextMap(state, state.memUnit()));
    runMap3.reset(new RunContextMap(state, state.memUnit()));
    jpeg.reset(new JpegModel(state, deferJpegMixing));
    match.reset(new MatchModel(state));
    image.reset(new ImageModel(state));
}

ModelDriver::~ModelDriver() = default;

void ModelDriver::fill(MixerInputs& m) {
    if (!link_)
        lead<false>(m);
    else if (runs(kPrefixStep))
        lead<true>(m);
    else
        follow(m);
}

void ModelDriver::skipSteps(int32_t from, const MixerInputs& m) {
    for (int32_t p = from; p < kDriverSteps; ++p) {
        if (!runs(p)) continue;
        link_->beginStep(p);
        link_->endStep(p, m.inputCount());
    }
}

void ModelDriver::makeHigh() {
    if (highMade_) return;
    highMade_ = true;
    const int32_t sparseMaps =
        (runs(kSparseAStep) ? SparseModel::kA : 0) | (runs(kSparseCStep) ? SparseModel::kC : 0) |
        (runs(kSparseBStep) ? SparseModel::kB : 0) | (runs(kSparseEStep) ? SparseModel::kE : 0) |
        (runs(kSparseDStep) ? SparseModel::kD : 0);
    if (sparseMaps != 0) sparse.reset(new SparseModel(cs, sparseMaps));
    if (runs(kDistanceStep)) distance.reset(new DistanceModel(cs));
    if (runs(kPeriodicStep)) periodic.reset(new PeriodicBitModel(cs));
    if (runs(kRecurrenceStep)) recurrence.reset(new RecurrenceModel(cs));
    if (runs(kWordStep)) word.reset(new WordModel(cs));
    if (runs(kIndirectStep)) indirect.reset(new IndirectModel(cs));
}

template <class Step>
FORCE_INLINE void ModelDriver::highSteps(MixerInputs& m, const BitPath& path, Step step) {
    step(kSparseAStep, [&] { sparse->mixA(m); });
    step(kSparseCStep, [&] { sparse->mixC(m, path.matchLenLog, path.knownOrder); });
    step(kSparseBStep, [&] { sparse->mixB(m); });
    step(kSparseEStep, [&] { sparse->mixE(m); });
    step(kSparseDStep, [&] { sparse->mixD(m, path.matchLenLog); });
    step(kDistanceStep, [&] { distance->mix(m); });
    step(kPeriodicStep, [&] { periodic->mix(m); });
    step(kRecurrenceStep, [&] { recurrence->mix(m); });
    step(kWordStep, [&] { word->mix(m); });
    step(kIndirectStep, [&] { indirect->mix(m, path.matchLenLog, path.knownOrder); });
    step(kX86Step, [&] {
        if (path.segmentType == kX86) {
            if (!x86) x86.reset(new X86Model(cs));
            x86->mix(m);
        }
    });
}

template <bool kLinked>
void ModelDriver::mixHigh(MixerInputs& m, const BitPath& path) {
    makeHigh();
    // Runs step p when this driver has it, between the link's marks when linked.
    highSteps(m, path, [&](int32_t p, auto&& mixStep) {
        if (kLinked) {
            if (!runs(p)) return;
            link_->beginStep(p);
        }
        mixStep();
        if (kLinked) link_->endStep(p, m.inputCount());
    });
}

void ModelDriver::beginSteps(MixerInputs& m) {
    if (runs(kPrefixStep)) {
        path_.normal = leadFirstSteps<true>(m, &path_);
        path_.high = path_.normal && cs.level >= 4;
        if (path_.normal && !path_.high) skipSteps(kSparseAStep, m);
    } else {
        path_.normal = false;
        path_.high = followPlan(m, &path_);
    }
}

void ModelDriver::runStep(MixerInputs& m, int32_t p) {
    if (!path_.high || !runs(p)) return;
    makeHigh();
    highSteps(m, path_, [&](int32_t q, auto&& mixStep) {
        if (q != p) return;
        link_->beginStep(p);
        mixStep();
        link_->endStep(p, m.inputCount());
    });
}

void ModelDriver::endSteps(MixerInputs& m) {
    if (runs(kPrefixStep) && path_.normal) selectNormalSets(m, path_);
}

bool ModelDriver::followPlan(MixerInputs& m, BitPath* path) {
    // A byte's first bit waits for its plan; the byte's other bits only where their path was not
    // known then (a JPEG's headers and the bytes where its scan starts or ends).
    int32_t normal;
    path->matchLenLog = 0;
    if (cs.bitPos == 0 || restOfByte_ < 0) {
        const BitPlan& plan = link_->waitPlan(kPrefixStep);
        normal = plan.normal;
        path->segmentType = plan.segmentType;
        path->matchLenLog = plan.matchLenLog;
        if (cs.bitPos == 0) {
            restOfByte_ = plan.restOfByte;
            byteSegmentType_ = plan.segmentType;
        }
    } else {
        normal = restOfByte_;
        path->segmentType = byteSegmentType_;
    }
    link_->notePath(normal);
    link_->setLazy(normal == 0 || cs.level < 4);
    if (normal == 0 || cs.level < 4) {
        skipSteps(kSparseAStep, m);
        return false;
    }
    // The order is read where it is used: at bitPos 0, by the sparse model's map c and the
    // indirect model.
    path->knownOrder = 0;
    if (cs.bitPos == 0 && (runs(kSparseCStep) || runs(kIndirectStep)))
        path->knownOrder = link_->waitPlan(kOrderStep).knownOrder;
    return true;
}

void ModelDriver::follow(MixerInputs& m) {
    BitPath path;
    if (followPlan(m, &path)) mixHigh<true>(m, path);
}

template <bool kLinked>
FORCE_INLINE bool ModelDriver::leadFirstSteps(MixerInputs& m, BitPath* path) {
    const int32_t c0 = cs.partialByte;
    const int32_t c1 = cs.byteBack(1), c3 = cs.byteBack(3);

    if (cs.bitPos == 0) {
        segmentBytesLeft = wrapAdd(segmentBytesLeft, -1);
        if (segmentBytesLeft == -1) currentSegmentType = c1;
        if (segmentBytesLeft == -5) {
            segmentBytesLeft = static_cast<int32_t>(cs.last4);
            if (currentSegmentType == kX86) segmentBytesLeft = wrapAdd(segmentBytesLeft, 8);
        }
    }

    if (kLinked) link_->beginStep(kPrefixStep);
    m.add(256);
    const int32_t jpegActive = jpeg->mix(m);
    const int32_t matchLen = match->mix(m);
    const int32_t matchLenLog = ilog(matchLen & 0xFFFF);
    path->matchLenLog = matchLenLog;
    path->segmentType = currentSegmentType;
    const int32_t rowBytes = image->mix(m);
    if (kLinked) {
        BitPlan& plan = link_->plan();
        plan.normal = jpegActive == 0 && rowBytes <= 0;
        plan.segmentType = currentSegmentType;
        plan.matchLenLog = matchLenLog;
        // An image's row length holds for a whole byte; so does the JPEG model's answer, where
        // restOfByte knows it.
        if (cs.bitPos == 0) {
            const int32_t jpegRest = jpeg->restOfByte();
            plan.restOfByte = rowBytes > 0 || jpegRest == 1 ? 0 : jpegRest == 0 ? 1 : -1;
        }
        link_->notePath(plan.normal);
        link_->setLazy(plan.normal == 0 || cs.level < 4);
        link_->endStep(kPrefixStep, m.inputCount());
        link_->publish();  // the other groups start the bit with the plan
    }

    if (jpegActive != 0) {
        m.selectWeightSet(1, 8);
        m.selectWeightSet(c0, 256);
        m.selectWeightSet(c1, 256);
        if (kLinked) skipSteps(kOrderStep, m);
        return false;
    }
    if (rowBytes > 0) {
        if (++pixelPhase >= 24) pixelPhase = 0;
        m.selectWeightSet(2, 8);
        m.selectWeightSet(pixelPhase, 24);
        m.selectWeightSet((cs.byteBack(rowBytes) + c3) >> 4, 32);
        m.selectWeightSet(c0, 256);
        if (kLinked) skipSteps(kOrderStep, m);
        return false;
    }

    RunContextMap* const runMaps[3] = {runMap1.get(), runMap2.get(), runMap3.get()};
    if (cs.bitPos == 0) {
        shiftOrderHashes(orderHash, static_cast<uint32_t>(c1), orderHash);
        placeOrderContexts(
            orderHash, [&](int, uint32_t h) { orderMap->set(h); },
            [&](int r, uint32_t h) { runMaps[r]->set(h); });
    }
    if (kLinked) link_->beginStep(kOrderStep);
    const int32_t knownOrder = orderMap->mix(m);
    path->knownOrder = knownOrder;
    if (kLinked) {
        link_->plan().knownOrder = knownOrder;
        link_->endStep(kOrderStep, m.inputCount());
        if (cs.bitPos == 0) link_->publish();  // the order is read at bitPos 0
        link_->beginStep(kRunStep);
    }
    runMap1->mix(m);
    runMap2->mix(m);
    runMap3->mix(m);
    // The next byte's order contexts after each byte c it may follow: their first elements and run
    // records are asked for ahead of their lookups.
    cs.forEachAheadByte([&](uint32_t c) {
        uint32_t next[15];
        shiftOrderHashes(orderHash, c, next);
        placeOrderContexts(
            next, [&](int i, uint32_t h) { orderMap->prefetch(i, h); },
            [&](int r, uint32_t h) { runMaps[r]->prefetch(h); });
    });
    if (kLinked) link_->endStep(kRunStep, m.inputCount());
    return true;
}

FORCE_INLINE void ModelDriver::selectNormalSets(MixerInputs& m, const BitPath& path) {
    const int32_t c0 = cs.partialByte;
    const int32_t c1 = cs.byteBack(1), c2 = cs.byteBack(2), c3 = cs.byteBack(3);
    const int32_t knownOrder = path.knownOrder, matchLenLog = path.matchLenLog;
    // The ranges of the first three selections sum to kLastFourSelectionsFirstSet.
    const int32_t ko = knownOrder - 2 > 0 ? knownOrder - 2 : 0;
    m.selectWeightSet(c1 + 8, 264);
    m.selectWeightSet(c0, 256);
    m.selectWeightSet(ko + 8 * ((cs.last4 >> 5) & 7) + 64 * (c2 == c1) + 128 * (currentSegmentType == kX86),
                      256);
    m.selectWeightSet(c2, 256);
    m.selectWeightSet(c3, 256);
    m.selectWeightSet(matchLenLog, 256);
    int32_t d;
    if (cs.bitPos == 0) {
        d = (c1 & 0xF0) + 4 * (c2 >> 6) + 2 * static_cast<int32_t>(cs.last4 >> 31) + (c3 >> 7);
    } else {
        int32_t v = c0 << (8 - cs.bitPos);
        if (cs.bitPos == 1) v += c3 >> 1;
        d = 256 * (cs.bitPos < 5 ? cs.bitPos : 5) + (c1 >> 5) + 8 * (c2 >> 5) + (v & 0xC0);
    }
    m.selectWeightSet(d, 1536);
}

template <bool kLinked>
void ModelDriver::lead(MixerInputs& m) {
    BitPath path;
    if (!leadFirstSteps<kLinked>(m, &path)) return;
    if (cs.level >= 4)
        mixHigh<kLinked>(m, path);
    else if (kLinked)
        skipSteps(kSparseAStep, m);
    selectNormalSets(m, path);
}
