// ContextMap lookups, bit-history updates and the six inputs per context.
#include "components/context_map.h"

#include "components/random.h"
#include "core/logistic.h"

uint8_t* ContextMap::E::findSlot(uint16_t chk) {
    const int j = recent & 15;
    if (checksums[j] == chk) return slots[j];
    int victim = 0, lowest = 256;
    const int r0 = recent & 15, r1 = recent >> 4;
    for (int k = 0; k < 7; ++k) {
        if (checksums[k] == chk) {
            recent = static_cast<uint8_t>(((recent << 4) & 0xF0) | k);
            return slots[k];
        }
        if (k != r0 && k != r1 && slots[k][0] < lowest) {
            lowest = slots[k][0];
            victim = k;
        }
    }
    recent = static_cast<uint8_t>(victim | 0xF0);
    checksums[victim] = chk;
    for (int b = 0; b < 7; ++b) slots[victim][b] = 0;
    return slots[victim];
}

ContextMap::ContextMap(int64_t m, int32_t c)
    : contextCount_(c),
      table_(m / 64),
      mask_(static_cast<uint32_t>(m / 64 - 1)),
      bitHistory_(c),
      slot_(c),
      hashes_(c),
      run_(c),
      stateMaps_(new StateMap[c]) {
    uint8_t* first = table_[0].slots[0];
    for (int32_t i = 0; i < c; ++i) {
        bitHistory_[i] = slot_[i] = first;
        run_[i] = first + 3;
    }
}

int32_t ContextMap::mix(Mixer& m) {
    const int32_t c0 = partialByte;
    const int32_t c1 = byteBack(1);
    int32_t known = 0;
    for (int32_t i = 0; i < setCount_; ++i) {
        // 1. The bit history chosen last time learns the bit just coded. High states advance
        //    only with a probability that halves with every step of their count.
        if (uint8_t* bh = bitHistory_[i]) {
            int32_t n = stateTable[*bh][lastBit];
            if (n >= 204) {
                const uint32_t r = lurvik::random.next();
                const int32_t k = (452 - n) >> 3;
                if ((r << k) != 0) n -= 4;  // unless the low 32 - k bits of r are all zero
            }
            *bh = static_cast<uint8_t>(n);
        }

        // 2. The bit-history byte for the current bit.
        if (bitPos >= 2 && run_[i][0] == 0) {
            bitHistory_[i] = nullptr;
        } else if (bitPos == 1 || bitPos == 3 || bitPos == 6) {
            bitHistory_[i] = slot_[i] + 1 + (c0 & 1);
        } else if (bitPos == 4 || bitPos == 7) {
            bitHistory_[i] = slot_[i] + 3 + (c0 & 3);
        } else {
            const uint32_t h = hashes_[i];
            const uint16_t chk = static_cast<uint16_t>(h >> 16);
            uint8_t* p = table_[(h + static_cast<uint32_t>(c0)) & mask_].findSlot(chk);
            slot_[i] = bitHistory_[i] = p;
            if (bitPos == 0) {
                // Deterministic fill: a context seen exactly once, followed by v, gets one-bit
                // histories along the path of v in its second and third groups.
                if (p[3] == 2) {
                    const int32_t v = p[4];
                    const uint32_t f = static_cast<uint32_t>(v) + 256;
                    uint8_t* q = table_[(h + (f >> 6)) & mask_].findSlot(chk);
                    q[0] = static_cast<uint8_t>(((v >> 5) & 1) + 1);
                    q[1 + ((v >> 5) & 1)] = static_cast<uint8_t>(((v >> 4) & 1) + 1);
                    q[3 + ((f >> 4) & 3)] = static_cast<uint8_t>(((v >> 3) & 1) + 1);
                    uint8_t* r = table_[(h + (f >> 3)) & mask_].findSlot(chk);
                    r[0] = static_cast<uint8_t>(((v >> 2) & 1) + 1);
                    r[1 + ((v >> 2) & 1)] = static_cast<uint8_t>(((v >> 1) & 1) + 1);
                    r[3 + ((f >> 1) & 3)] = static_cast<uint8_t>((v & 1) + 1);
                    p[6] = 0;
                }
                // Run update of the previous byte through the record chosen then.
                uint8_t* run = run_[i];
                if (run[0] == 0) {
                    run[0] = 2;
                    run[1] = static_cast<uint8_t>(c1);
                } else if (run[1] != c1) {
                    run[0] = 1;
                    run[1] = static_cast<uint8_t>(c1);
                } else if (run[0] < 254) {
                    run[0] = static_cast<uint8_t>(run[0] + 2);
                }
                run_[i] = p + 3;
            }
        }

        // 3. Run input: a vote for the next bit of the run byte while the bits so far agree.
        const int32_t count = run_[i][0];
        const int32_t b = run_[i][1];
        if (((b + 256) >> (8 - bitPos)) == c0) {
            const int32_t mag = ilog(count + 1) << ((count & 1) ? 2 : 3);
            m.add(((b >> (7 - bitPos)) & 1) ? mag : -mag);
        } else {
            m.add(0);
        }

        // 4. StateMap inputs.
        const int32_t s = bitHistory_[i] ? *bitHistory_[i] : 0;
        const int32_t p = stateMaps_[i].predict(s);
        const int32_t st = stretch(p) >> 2;
        const int32_t p8 = p >> 4;
        const bool z0 = stateTable[s][2] == 0, o0 = stateTable[s][3] == 0;
        m.add(st);
        m.add(2 * p8 - 255);
        m.add(st * (static_cast<int32_t>(z0) - static_cast<int32_t>(o0)));
        m.add((z0 ? p8 : 0) - (o0 ? 255 - p8 : 0));
        m.add((o0 ? p8 : 0) - (z0 ? 255 - p8 : 0));
        if (s > 0) ++known;

        // The next bit opens a group (bitPos 2 or 5): its element is one of two, known from the
        // bit coded next; fetch both now so that the lookup does not wait for memory.
        if (bitPos == 1 || bitPos == 4) {
            const uint32_t next = hashes_[i] + static_cast<uint32_t>(c0) * 2u;
            PREFETCH(&table_[next & mask_]);
            PREFETCH(&table_[(next + 1u) & mask_]);
        }
    }
    if (bitPos == 7) setCount_ = 0;
    return known;
}
