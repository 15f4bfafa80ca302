// The arithmetic coder with a stand-in predictor: the interval splits of the first bits, the
// probabilities at the edges, the flushed byte, and the reads past the end of a complete stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "core/arithmetic_coder.h"
#include "core/shared_state.h"

namespace {

int32_t standInPr = 2048;
int32_t constantPredictor() { return standInPr; }

// An adaptive stand-in: moves towards each coded bit, so that long streams exercise normalisation.
int32_t adaptivePr = 2048;
int32_t adaptivePredictor() {
    adaptivePr += ((lastBit << 12) - adaptivePr) >> 4;
    if (adaptivePr < 0) adaptivePr = 0;
    if (adaptivePr > 4095) adaptivePr = 4095;
    return adaptivePr;
}

std::vector<int> bytesOf(FILE* f) {
    std::rewind(f);
    std::vector<int> out;
    for (int c; (c = std::getc(f)) != EOF;) out.push_back(c);
    return out;
}

// Codes `bits` with a constant probability pr from the full interval and returns the stream.
std::vector<int> codeWithConstant(int32_t pr, const std::vector<int>& bits) {
    FILE* f = std::tmpfile();
    {
        ArithmeticCoder coder(0, f, constantPredictor);
        coder.pr = standInPr = pr;
        for (int b : bits) coder.codeBit(b);
        coder.flush();
    }
    std::vector<int> out = bytesOf(f);
    std::fclose(f);
    return out;
}

class CoderTest : public ::testing::Test {
protected:
    void SetUp() override { level = 5; }
    void TearDown() override { level = 5; }
};

}  // namespace

TEST_F(CoderTest, FirstBitSplitsTheFullIntervalInHalf) {
    // A 1 keeps the lower half (high = 0x7FFFFFFF, nothing written): the flush writes low's top byte.
    EXPECT_EQ(codeWithConstant(2048, {1}), std::vector<int>({0x00}));
    // A 0 makes low 0x80000000.
    EXPECT_EQ(codeWithConstant(2048, {0}), std::vector<int>({0x80}));
    // pr 2047 is coded as 2048.
    EXPECT_EQ(codeWithConstant(2047, {0}), std::vector<int>({0x80}));
}

TEST_F(CoderTest, EdgeProbabilitiesSplitAtTheirWorkedPoints) {
    // p = 1: xmid = 0xFFFFF; a 1 leaves [0, 0xFFFFF], whose top byte 0x00 is written at once; the
    // flush adds the top byte of low, 0x00.
    EXPECT_EQ(codeWithConstant(1, {1}), std::vector<int>({0x00, 0x00}));
    // pr 0 is coded with p = 1.
    EXPECT_EQ(codeWithConstant(0, {1}), codeWithConstant(1, {1}));
    // p = 4095: xmid = 0xFFEFFFFF; a 0 leaves [0xFFF00000, 0xFFFFFFFF]: 0xFF is written.
    EXPECT_EQ(codeWithConstant(4095, {0}), std::vector<int>({0xFF, 0xF0}));
}

TEST_F(CoderTest, NoBitsFlushesOneZeroByteAndDecodingReadsThreeBeyondIt) {
    FILE* f = std::tmpfile();
    {
        ArithmeticCoder coder(0, f, constantPredictor);
        coder.flush();
    }
    EXPECT_EQ(bytesOf(f), std::vector<int>({0x00}));
    std::rewind(f);
    ArithmeticCoder decoder(1, f, constantPredictor);  // reads the byte and three 0xFF fill bytes
    std::fclose(f);
}

TEST_F(CoderTest, RoundTripReadsAtMostThreeBytesPastTheEnd) {
    std::vector<int> data;
    for (int i = 0; i < 5000; ++i) data.push_back((i * 37 + (i >> 5)) & 255);
    FILE* f = std::tmpfile();
    {
        adaptivePr = 2048;
        ArithmeticCoder coder(0, f, adaptivePredictor);
        for (int c : data) coder.encodeByte(c);
        coder.flush();
    }
    std::rewind(f);
    {
        adaptivePr = 2048;
        ArithmeticCoder decoder(1, f, adaptivePredictor);
        for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(decoder.decodeByte(), data[i]) << "byte " << i;
    }
    // The same stream cut in half: decoding goes on reading past the end and stops at the fourth
    // such read. (Only a read beyond the three fill bytes can tell; a stream missing just its last
    // byte or two may decode its final bits wrongly without reading further.)
    std::vector<int> stream = bytesOf(f);
    std::fclose(f);
    FILE* cut = std::tmpfile();
    for (size_t i = 0; i < stream.size() / 2; ++i) std::putc(stream[i], cut);
    std::rewind(cut);
    adaptivePr = 2048;
    ArithmeticCoder decoder(1, cut, adaptivePredictor);
    EXPECT_THROW(
        {
            for (size_t i = 0; i < data.size(); ++i) decoder.decodeByte();
        },
        ArchiveTruncated);
    std::fclose(cut);
}

TEST_F(CoderTest, LevelZeroPassesBytesThroughAndStopsAtTheEnd) {
    level = 0;
    FILE* f = std::tmpfile();
    {
        ArithmeticCoder coder(0, f, constantPredictor);
        for (int c : {0, 255, 0x1A, 0x141}) coder.encodeByte(c);  // only the low 8 bits count
        coder.flush();                                              // writes nothing at level 0
    }
    EXPECT_EQ(bytesOf(f), std::vector<int>({0, 255, 0x1A, 0x41}));
    std::rewind(f);
    ArithmeticCoder decoder(1, f, constantPredictor);  // reads nothing at construction
    EXPECT_EQ(decoder.decodeByte(), 0);
    EXPECT_EQ(decoder.decodeByte(), 255);
    EXPECT_EQ(decoder.decodeByte(), 0x1A);
    EXPECT_EQ(decoder.decodeByte(), 0x41);
    EXPECT_THROW(decoder.decodeByte(), ArchiveTruncated);
    std::fclose(f);
}

TEST_F(CoderTest, CompressingDecodeByteReadsTheVerifyInputRaw) {
    FILE* archive = std::tmpfile();
    FILE* verify = std::tmpfile();
    std::fputs("ab", verify);
    std::rewind(verify);
    ArithmeticCoder coder(0, archive, constantPredictor);
    coder.verifyInput = verify;
    EXPECT_EQ(coder.decodeByte(), 'a');
    EXPECT_EQ(coder.decodeByte(), 'b');
    EXPECT_EQ(coder.decodeByte(), -1);
    EXPECT_EQ(bytesOf(archive), std::vector<int>());
    std::fclose(verify);
    std::fclose(archive);
}
