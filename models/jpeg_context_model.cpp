// The JPEG prediction step: at the first bit of every group of up to three code bits it hashes 19
// contexts and looks up their buckets; within a group the slots move down a small tree in the bucket.
#include "models/jpeg_context_model.h"

#include "components/state_table.h"
#include "core/context_hash.h"
#include "core/logistic.h"

namespace {

// The zig-zag order walks the anti-diagonals of the 8x8 block, upwards on even diagonals
// (row falling) and downwards on odd ones (row rising).
struct ZigzagOrder {
    uint8_t column[64] = {};
    uint8_t row[64] = {};
    constexpr ZigzagOrder() {
        int i = 0;
        for (int d = 0; d < 15; ++d) {
            // lo and hi bound the rows that diagonal d crosses inside the block: 0..2 for d = 2,
            // 2..7 for d = 9.
            const int lo = d < 8 ? 0 : d - 7, hi = d < 8 ? d : 7;
            for (int k = 0; k <= hi - lo; ++k) {
                // Diagonal 2 starts at its lowest row, so indexes 3, 4 and 5 are rows 2, 1, 0 in
                // columns 0, 1, 2.
                const int r = (d & 1) ? lo + k : hi - k;
                row[i] = static_cast<uint8_t>(r);
                column[i] = static_cast<uint8_t>(d - r);
                ++i;
            }
        }
    }
};
constexpr ZigzagOrder kZigzag;
static_assert(kZigzag.column[9] == 0 && kZigzag.row[9] == 3 && kZigzag.column[6] == 3 && kZigzag.row[63] == 7,
              "zig-zag order");

}  // namespace

// Spells out eight elements, since an array cannot be initialised from another array; the tables
// stay compile-time constants.
#define Z8(t, i) t[i], t[i + 1], t[i + 2], t[i + 3], t[i + 4], t[i + 5], t[i + 6], t[i + 7]
const uint8_t zigzagColumn[64] = {Z8(kZigzag.column, 0),  Z8(kZigzag.column, 8),  Z8(kZigzag.column, 16),
                                  Z8(kZigzag.column, 24), Z8(kZigzag.column, 32), Z8(kZigzag.column, 40),
                                  Z8(kZigzag.column, 48), Z8(kZigzag.column, 56)};
const uint8_t zigzagRow[64] = {Z8(kZigzag.row, 0),  Z8(kZigzag.row, 8),  Z8(kZigzag.row, 16), Z8(kZigzag.row, 24),
                               Z8(kZigzag.row, 32), Z8(kZigzag.row, 40), Z8(kZigzag.row, 48), Z8(kZigzag.row, 56)};
#undef Z8

JpegContextModel::JpegContextModel(CodingState& state, JpegBit* bit)
    : cs(state),
      table(state.memory, state.memUnit()),
      contexts(state.memory, kContexts),
      slots(state.memory, kContexts),
      stateMaps(state.memory, int64_t{kContexts} * 256),
      mixing(bit ? nullptr : new JpegMixing(state)),
      bit_(bit) {
    for (int i = 0; i < kContexts; ++i)
        for (int s = 0; s < 256; ++s) stateMaps[i * 256 + s] = StateMap::initialEntry(s);
}

void JpegContextModel::learnBit() {
    if (slots[kContexts - 1] == nullptr) return;
    const int32_t y = cs.lastBit;
    uint8_t* const* const slot = slots.data();
    for (int i = 0; i < kContexts; ++i) *slot[i] = static_cast<uint8_t>(nextState(*slot[i], y));
}

bool JpegContextModel::predict(const JpegParser& p, MixerInputs& m) {
    if (mixing)
        mixing->train();
    else
        bit_->mode = JpegBit::Train;

    // A new group of code bits starts at the first bit of every code and after every three bits.
    if (++slotPhase > 2 || p.huffBits == 0) slotPhase = 0;
    // mcuPos stays below mcuSize (at most 640), so the block index is 0..9 and the component 0..3;
    // both are checked all the same before they index anything.
    const int32_t block = p.mcuPos >> 6;
    const int32_t k = block >= 0 && block < 10 ? p.component(block) : 0;
    const int32_t coefIndex = (p.mcuPos & 63) | (k * 64);
    if (block < 0 || block >= 10 || coefIndex < 0 || coefIndex > 255) {
        learnBit();
        return false;
    }
    const uint32_t codePrefix = p.huffCode | (p.huffBits < 32 ? 1u << p.huffBits : 0u);
    // The second APM's row is known now and lies anywhere in its table: it is asked for ahead of
    // the lookups and the mixing that come before it.
    const int32_t apm2Context = static_cast<int32_t>((codePrefix & 255) | (static_cast<uint32_t>(coefIndex) << 8));
    if (mixing) mixing->prefetch(apm2Context);

    if (slotPhase == 0) {
        const uint32_t mcuPos = static_cast<uint32_t>(p.mcuPos);
        const uint32_t mcuGroup = (mcuPos >> 4) | (mcuPos < 64 ? 128u : 0u);
        const uint32_t ci = static_cast<uint32_t>(coefIndex);
        const uint32_t mcuSize = static_cast<uint32_t>(p.mcuSize);
        const uint32_t rs0 = static_cast<uint32_t>(p.runSizeHistory[0]);
        const uint32_t rs1 = static_cast<uint32_t>(p.runSizeHistory[1]);
        const uint32_t rs2 = static_cast<uint32_t>(p.runSizeHistory[2]);
        const uint32_t column = static_cast<uint32_t>(p.mcuColumn);
        const uint32_t pos = mcuPos & 63;
        const uint32_t kk = static_cast<uint32_t>(k);
        uint32_t* cx = contexts.data();
        cx[0] = hash(1, codePrefix, mcuPos >> 2, pos < 3 ? pos : 3);
        cx[1] = hash(2, codePrefix, mcuGroup >> 4, p.coefAt(p.coefPos - mcuSize));
        cx[2] = hash(3, codePrefix, mcuGroup >> 4, p.coefAt(p.coefPos - static_cast<uint32_t>(p.mcuWidth) * mcuSize));
        cx[3] = hash(4, codePrefix, static_cast<uint32_t>(ilog(p.blockSizeSum[3] & 0xFFFF)), ci);
        cx[4] = hash(5, codePrefix, ci, column >> 3);
        cx[5] = hash(6, codePrefix, ci, column >> 1);
        cx[6] = hash(7, codePrefix, rs0, mcuGroup);
        cx[7] = hash(8, codePrefix, rs0, rs1);
        cx[8] = hash(9, codePrefix, rs0, rs1, rs2);
        cx[9] = hash(10, codePrefix, static_cast<uint32_t>(p.blockSizeSum[0] >> 4), mcuPos);
        cx[10] = hash(11, codePrefix, mcuGroup, p.coefAt(p.coefPos - 1u));
        cx[11] = hash(12, codePrefix, static_cast<uint32_t>(p.lastDc));
        cx[12] = hash(13, codePrefix, rs0, ci);
        cx[13] = hash(14, codePrefix, rs0, rs1, ci);
        cx[14] = hash(15, codePrefix, mcuPos >> 3, static_cast<uint32_t>(p.blockSizeSum[3] >> 3));
        cx[15] = hash(16, codePrefix, p.codeHash);
        cx[16] = hash(17, codePrefix, ci, p.codeHash);
        cx[17] = hash(18, codePrefix, zigzagColumn[pos], kk);
        cx[18] = hash(19, codePrefix, zigzagRow[pos], kk);
        for (int i = 0; i < kContexts; ++i) table.prefetch(cx[i]);
    }

    int16_t* in = mixing ? mixing->claimInputs() : bit_->inputs;
    in[0] = 128;
    // Every value the loops use is in a local: they store through byte pointers, which may
    // otherwise alias the model's members. Each context's StateMap: the entry chosen last learns
    // the bit, then the entry of the history gives the input.
    uint8_t** const slot = slots.data();
    const int32_t yHigh = cs.lastBit * 65536;
    uint16_t* const maps = stateMaps.data();
    int32_t* const current = current_;
    auto addInput = [&](int i, int32_t s) {
        uint16_t* const e = maps + i * 256;
        const int32_t old = e[current[i]];
        e[current[i]] = static_cast<uint16_t>(old + ((yHigh - old + 128) >> 8));
        current[i] = s;
        in[i + 1] = static_cast<int16_t>(stretch(e[s] >> 4));
    };
    if (slotPhase == 0) {
        // The bit histories learn the bit before any lookup. A lookup may move the buckets of its
        // group, so each history is read as soon as it is found.
        learnBit();
        const uint32_t* const cx = contexts.data();
        for (int i = 0; i < kContexts; ++i) {
            slot[i] = table.find(cx[i]);
            addInput(i, *slot[i]);
        }
    } else {
        // Within a group the histories move down the bucket's tree, so the one that learns the
        // bit is never one read after it: each context learns and moves in one step.
        const int32_t y = cs.lastBit;
        const uint32_t lastCodeBit = p.huffCode & 1;
        const int32_t step = slotPhase == 1 ? (lastCodeBit ? 4 : 1) : (lastCodeBit ? 2 : 1);
        for (int i = 0; i < kContexts; ++i) {
            uint8_t* h = slot[i];
            *h = static_cast<uint8_t>(nextState(*h, y));
            h += step;
            slot[i] = h;
            addInput(i, *h);
        }
    }

    const int32_t apm1Context = static_cast<int32_t>(codePrefix & 1023);
    if (mixing) {
        m.add(mixing->predict(coefIndex, p.mcuPos, apm1Context, apm2Context));
        return true;
    }
    // The stage runs elsewhere and fills the input added here.
    bit_->mode = JpegBit::Mix;
    bit_->at = m.inputCount();
    bit_->coefIndex = coefIndex;
    bit_->mcuPos = p.mcuPos;
    bit_->apm1Context = apm1Context;
    bit_->apm2Context = apm2Context;
    m.add(0);
    return true;
}
