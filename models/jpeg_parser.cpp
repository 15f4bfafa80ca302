// The JPEG stream parser: image recognition, marker bookkeeping, table set-up from the history at the
// first scan byte, and one step of a canonical Huffman decoder for every coded scan bit.
//
// Every table index formed from image bytes is checked before use; any inconsistency ends the image.
#include "models/jpeg_parser.h"

#include "core/context_hash.h"

namespace {

// Positions are 32-bit values of bytePos that wrap; they are compared as signed numbers.
FORCE_INLINE int32_t addPos(int32_t p, int32_t d) {
    return static_cast<int32_t>(static_cast<uint32_t>(p) + static_cast<uint32_t>(d));
}

}  // namespace

FORCE_INLINE int32_t JpegParser::H(int32_t p) const { return cs.history[static_cast<uint32_t>(p)]; }
FORCE_INLINE int32_t JpegParser::BE(int32_t p) const { return H(p) * 256 + H(addPos(p, 1)); }
FORCE_INLINE int32_t JpegParser::B(int32_t i) const { return cs.byteBack(i); }

JpegParser::JpegParser(CodingState& state)
    : cs(state),
      dhtPos(state.memory, 8),
      huffTables(state.memory, 128),
      huffValues(state.memory, 2048),
      blockComponent(state.memory, 10),
      dcPred(state.memory, 4),
      coefBuf(state.memory, kCoefMask + 1) {}

bool JpegParser::step() {
    if (cs.bitPos == 0) jpegActive = jpegState == 2 ? 1 : 0;
    if (idle()) return false;
    if (cs.bitPos == 0 && segmentSkip > 0) --segmentSkip;
    if (segmentSkip > 0) return false;
    if (cs.bitPos == 0) {
        markerChecks();
        if (jpegState == 0) return false;
    }
    if (cs.bytePos == scanStart && cs.bitPos == 1) {
        if (!setUpTables()) return false;
    }
    if (mcuSize != 0 && B(cs.bitPos == 0 ? 2 : 1) != 0xFF) {
        if (!decodeBit()) return false;
    }
    return jpegState != 0 && scanStart != 0;
}

void JpegParser::markerChecks() {
    // Start of image: SOI followed at once by an APPn marker.
    if (jpegState == 0 && B(4) == 0xFF && B(3) == 0xD8 && B(2) == 0xFF && (B(1) >> 4) == 0xE) {
        jpegState = 1;
        mcuSize = scanStart = dhtCount = sofPos = sosPos = segmentSkip = 0;
        coefPos = 0;
        mcuPos = huffSize = huffBits = 0;
        huffCode = 0;
        runSize = -1;
        for (int i = 0; i < 128; ++i) huffTables[i] = HUF{0, 0, 0};
        for (int i = 0; i < 4; ++i) dcPred[i] = 0;
        mcuCount_ = 0;
    }
    // Any marker other than a restart, once a scan header was seen, ends the image.
    if (jpegState != 0 && scanStart != 0 && B(2) == 0xFF && B(1) != 0 && (B(1) & 0xF8) != 0xD0) {
        stop();
        return;
    }
    if (jpegState == 0) return;
    // APPn and COM segments are skipped whole, so nothing inside them (a thumbnail) is parsed.
    if (scanStart == 0 && segmentSkip == 0 && B(4) == 0xFF && ((B(3) >> 4) == 0xE || B(3) == 0xFE))
        segmentSkip = B(2) * 256 + B(1) + 2;
    // Scan header: FF DA, length 2n + 6, n components (1..4).
    if (B(5) == 0xFF && B(4) == 0xDA) {
        const int32_t len = B(3) * 256 + B(2), n = B(1);
        if (len == 2 * n + 6 && n != 0 && n <= 4) {
            sosPos = addPos(cs.bytePos, -5);
            scanStart = addPos(sosPos, len + 2);
            jpegState = 2;
        }
    }
    if (B(4) == 0xFF && B(3) == 0xC4 && dhtCount < 8) {
        dhtPos[dhtCount] = addPos(cs.bytePos, -4);
        ++dhtCount;
    }
    if (B(4) == 0xFF && B(3) == 0xC0) sofPos = addPos(cs.bytePos, -4);
    // Restart marker: a new interval starts at the beginning of an MCU with the DC values cleared.
    if (B(2) == 0xFF && (B(1) & 0xF8) == 0xD0) {
        mcuPos = 0;
        huffSize = huffBits = 0;
        huffCode = 0;
        runSize = -1;
        for (int i = 0; i < 4; ++i) dcPred[i] = 0;
    }
}

bool JpegParser::setUpTables() {
    if (dhtCount < 1) {
        stop();
        return false;
    }
    // Huffman tables, read back from the DHT segments recorded since the start of the image.
    for (int32_t d = 0; d < dhtCount; ++d) {
        const int32_t p = dhtPos[d];
        const int32_t end = addPos(p, 2 + BE(addPos(p, 2)));
        int32_t pos = addPos(p, 4);
        int32_t k = 0;
        while (pos < end && end < cs.bytePos && end < addPos(pos, 2100) && ++k < 10) {
            const int32_t c = H(pos) >> 4, t = H(pos) & 15;
            if (c > 1 || t > 3) break;
            const int32_t first = c * 1024 + t * 256;
            for (int32_t i = 0; i < 256; ++i) huffValues[first + i] = static_cast<uint8_t>(H(addPos(pos, 17 + i)));
            uint32_t code = 0;
            int32_t v = first;
            for (int32_t len = 1; len <= 16; ++len) {
                const int32_t n = H(addPos(pos, len));
                HUF& e = huffTables[c * 64 + t * 16 + len - 1];
                e.minCode = code;
                code += static_cast<uint32_t>(n);
                e.maxCode = code;
                e.valueIndex = v;
                v += n;
                code *= 2;
            }
            pos = addPos(pos, 17 + v - first);
            if (v < 0 || v >= 2048) {
                stop();
                return false;
            }
        }
        if (pos != end) {
            stop();
            return false;
        }
    }
    huffSize = huffBits = 0;
    huffCode = 0;
    runSize = -1;
    // Without a baseline frame header the scan is predicted but not decoded.
    if (sofPos == 0 && sosPos != 0) return false;

    const int32_t ns = H(addPos(sosPos, 4)), nf = H(addPos(sofPos, 9));
    if (ns > 4 || nf > 4) {
        stop();
        return false;
    }
    // The blocks of an MCU, scan component by scan component, h * v blocks each.
    int32_t hmax = 0;
    mcuSize = 0;
    for (int32_t i = 0; i < ns; ++i) {
        for (int32_t j = 0; j < nf; ++j) {
            if (H(addPos(sosPos, 5 + 2 * i)) != H(addPos(sofPos, 10 + 3 * j))) continue;
            const int32_t s = H(addPos(sofPos, 11 + 3 * j));
            const int32_t h = s >> 4, v = s & 15;
            if (h > hmax) hmax = h;
            const int32_t n = h * v;
            if (n < 1 || mcuSize + n > 10) {
                stop();
                return false;
            }
            for (int32_t b = 0; b < n; ++b) {
                if (mcuSize >= 10) {
                    stop();
                    return false;
                }
                const int32_t tables = H(addPos(sosPos, 6 + 2 * i));
                dcTable[mcuSize] = tables >> 4;
                acTable[mcuSize] = tables & 15;
                if (dcTable[mcuSize] >= 4 || acTable[mcuSize] >= 4) {
                    stop();
                    return false;
                }
                blockComponent[mcuSize] = i;
                ++mcuSize;
            }
        }
    }
    if (hmax < 1 || hmax > 10) {
        stop();
        return false;
    }
    const int32_t width = BE(addPos(sofPos, 7)), height = BE(addPos(sofPos, 5));
    if (cs.notes) cs.notes->imageFound(ImageNotes::Jpeg, width, height, 0);
    frameWidth_ = width;
    frameHeight_ = height;
    mcuWidth = (width - 1) / (hmax * 8) + 1;
    if (mcuWidth < 1) {
        stop();
        return false;
    }
    mcuSize *= 64;
    mcuColumn = 0;
    return true;
}

bool JpegParser::decodeBit() {
    if (huffBits > 32) {
        stop();
        return false;
    }
    huffCode = huffCode * 2 + static_cast<uint32_t>(cs.lastBit);
    ++huffBits;

    if (runSize < 0) {
        if (huffBits < 1 || huffBits > 16) {
            stop();
            return false;
        }
        const int32_t ac = (mcuPos & 63) != 0 ? 1 : 0;
        if (mcuPos < 0 || (mcuPos >> 6) >= 10) {
            stop();
            return false;
        }
        // Two plain indexings: GCC 12 with -fsanitize=shift miscompiles (c ? a : b)[i >> 6].
        const int32_t block = mcuPos >> 6;
        const int32_t t = ac ? acTable[block] : dcTable[block];
        if (t < 0 || t > 3) {
            stop();
            return false;
        }
        const HUF& e = huffTables[ac * 64 + t * 16 + huffBits - 1];
        if (e.minCode > e.maxCode || e.valueIndex >= 2048) {
            stop();
            return false;
        }
        if (huffCode < e.maxCode) {
            if (huffCode < e.minCode) {
                stop();
                return false;
            }
            const int64_t x = static_cast<int64_t>(e.valueIndex) + (huffCode - e.minCode);
            if (x < 0 || x >= 2048) {
                stop();
                return false;
            }
            runSize = huffValues[x];
            huffSize = huffBits;
        }
    }

    if (runSize >= 0 && (runSize & 15) + huffSize == huffBits) {
        codeHash = hash(huffCode, static_cast<uint32_t>(huffBits));
        runSizeHistory[2] = runSizeHistory[1];
        runSizeHistory[1] = runSizeHistory[0];
        runSizeHistory[0] = runSize;
        if ((mcuPos & 63) == 0) {
            // DC coefficient: the difference is added to the component's running value.
            if (runSize > 11) {
                stop();
                return false;
            }
            ++mcuPos;
            const int32_t s = runSize;
            int32_t x = static_cast<int32_t>(huffCode & ((1u << s) - 1u));
            if (s >= 1 && ((x >> (s - 1)) & 1) == 0) x -= (1 << s) - 1;
            if (mcuPos < 0 || (mcuPos >> 6) >= 10) {
                stop();
                return false;
            }
            const int32_t k = blockComponent[mcuPos >> 6];
            if (k < 0 || k > 3) {
                stop();
                return false;
            }
            // The running value wraps rather than overflows on hostile data.
            dcPred[k] = static_cast<int32_t>(static_cast<uint32_t>(dcPred[k]) + static_cast<uint32_t>(x));
            lastDc = dcPred[k];
            if ((coefPos & 63) != 0) {
                stop();
                return false;
            }
            const int32_t biased = static_cast<int32_t>(static_cast<uint32_t>(lastDc) + 1023u);
            coefBuf[coefPos & kCoefMask] = static_cast<uint8_t>(biased >> 3);
            ++coefPos;
            blockSizeSum[3] = blockSizeSum[2];
            blockSizeSum[2] = blockSizeSum[1];
            blockSizeSum[1] = blockSizeSum[0];
            blockSizeSum[0] = runSize;
        } else if (runSize == 0) {
            // End of block: the rest of the block is zero.
            mcuPos = (mcuPos + 63) & ~63;
            if (mcuPos < 0 || mcuPos > mcuSize || mcuPos > 640) {
                stop();
                return false;
            }
            while ((coefPos & 63) != 0) {
                coefBuf[coefPos & kCoefMask] = 0;
                ++coefPos;
            }
        } else {
            // AC coefficient after a run of zeros (ZRL included).
            const int32_t size = runSize & 15, run = runSize >> 4;
            if (size > 10) {
                stop();
                return false;
            }
            if ((mcuPos >> 6) != ((mcuPos + run) >> 6)) {
                stop();
                return false;
            }
            mcuPos += run + 1;
            for (int32_t k = run; k >= 1; --k) {
                coefBuf[coefPos & kCoefMask] = static_cast<uint8_t>(k * 16 + size);
                ++coefPos;
            }
            coefBuf[coefPos & kCoefMask] = static_cast<uint8_t>(0x0C | (size * 16) | (((huffCode * 4) >> size) & 3));
            ++coefPos;
            blockSizeSum[0] += size;
        }
        if (mcuPos < 0 || mcuPos > mcuSize) {
            stop();
            return false;
        }
        if (mcuPos >= mcuSize) {
            mcuPos = 0;
            ++mcuCount_;
            if (++mcuColumn == mcuWidth) mcuColumn = 0;
        }
        huffBits = huffSize = 0;
        huffCode = 0;
        runSize = -1;
    }
    return true;
}
