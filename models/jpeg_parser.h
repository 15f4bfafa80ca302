// JpegParser: finds baseline JPEG images in the coded bytes, reads their Huffman tables and block
// layout back from the history at the first scan byte, and decodes every scan bit as it is coded,
// so that the context model always knows which coefficient of which block the next bit belongs to.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/coding_state.h"

// One canonical Huffman code length of one table.
struct HUF {
    uint32_t minCode;    // smallest code of this length
    uint32_t maxCode;    // one more than the largest code of this length (= minCode when none)
    int32_t valueIndex;  // index in huffValues of the symbol coded by minCode
};

class JpegParser {
public:
    explicit JpegParser(CodingState& state);

    // Runs the parser for the bit just coded (lastBit, bitPos, bytePos, history). Returns true when
    // the prediction step is to run for this bit; otherwise the call's result is active().
    bool step();
    // Whether step() has nothing to do at this bit: within a byte, with no image begun (its result
    // is then false).
    FORCE_INLINE bool idle() const { return cs.bitPos != 0 && jpegState == 0; }
    // Ends the current image: nothing more is decoded or predicted until the next start of image.
    void stop() { jpegState = 0; }
    // 1 while the byte that began at the last byte boundary is scan data being modelled.
    int32_t active() const { return jpegActive; }

    // Parser state read by the context model.
    int32_t jpegState = 0;   // 0 no image, 1 start of image seen, 2 scan header seen
    int32_t scanStart = 0;   // position of the first scan data byte
    uint32_t huffCode = 0;   // bits of the current code and its extra bits, most significant first
    int32_t huffBits = 0;    // how many bits huffCode holds
    int32_t mcuPos = 0;      // block index * 64 + zig-zag index of the next coefficient
    int32_t mcuSize = 0;     // blocks per MCU while the scan header is read, then coefficients per MCU
    int32_t mcuWidth = 0;    // MCUs per row
    int32_t mcuColumn = 0;   // index of the current MCU within its row
    int32_t lastDc = 0;      // DC value of the latest block
    uint32_t coefPos = 0;    // next write position in coefBuf (taken modulo its size)
    int32_t blockSizeSum[4] = {};    // [0] size sum of the current block, [1..3] of the blocks before
    int32_t runSizeHistory[3] = {};  // the latest completed symbols, [0] the newest
    uint32_t codeHash = 0;           // hash of the latest completed code and its length

    static constexpr uint32_t kCoefMask = 0x1FFFF;
    uint8_t coefAt(uint32_t pos) const { return coefBuf[pos & kCoefMask]; }
    int32_t component(int32_t block) const { return blockComponent[block]; }

    // Completed MCUs since the start of the current image (for tests; no part of the format).
    int64_t mcuCount() const { return mcuCount_; }
    // Width and height read from the frame header at the last table set-up (for tests).
    int32_t frameWidth() const { return frameWidth_; }
    int32_t frameHeight() const { return frameHeight_; }

private:
    int32_t H(int32_t p) const;   // the history byte at position p
    int32_t BE(int32_t p) const;  // the big-endian 16-bit value at position p
    int32_t B(int32_t i) const;   // the byte i back
    void markerChecks();
    bool setUpTables();  // false when the call ends here (stopped or no frame header)
    bool decodeBit();    // false when stopped

    CodingState& cs;
    Array<int32_t, 0> dhtPos;         // positions of the DHT markers of this image
    Array<HUF, 0> huffTables;         // class * 64 + id * 16 + length - 1
    Array<uint8_t, 0> huffValues;     // table (class, id) owns the 256 bytes from class * 1024 + id * 256
    Array<int32_t, 0> blockComponent; // scan component of each block of the MCU
    Array<int32_t, 0> dcPred;         // running DC value of each scan component
    Array<uint8_t, 0> coefBuf;        // one byte per coefficient position, in coding order

    int32_t jpegActive = 0;
    int32_t segmentSkip = 0;   // byte boundaries to let pass without parsing
    int32_t dhtCount = 0;
    int32_t sofPos = 0;
    int32_t sosPos = 0;
    int32_t huffSize = 0;      // length of the code part once the symbol is known
    int32_t runSize = -1;      // decoded symbol, -1 while the code is incomplete
    int32_t dcTable[10] = {};  // Huffman table ids of each block of the MCU
    int32_t acTable[10] = {};

    int64_t mcuCount_ = 0;
    int32_t frameWidth_ = 0;
    int32_t frameHeight_ = 0;
};
