// The arithmetic coder with stand-in probabilities: the interval splits of the first bits, the
// probabilities at the edges, the flushed byte, the reads past the end of a complete stream and
// what they say about its end; and the run's raw reading of a block being verified.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "archive/coding_run.h"
#include "core/archive_io.h"
#include "core/arithmetic_coder.h"
#include "core/scratch_file.h"
#include "lurvik/lurvik.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// An adaptive stand-in for the predictor: moves towards each coded bit, so that long streams
// exercise normalisation.
struct AdaptivePr {
    int32_t pr = 2048;
    void learn(int y) {
        pr += ((y << 12) - pr) >> 4;
        if (pr < 0) pr = 0;
        if (pr > 4095) pr = 4095;
    }
};

// Codes `bits` with a constant probability pr from the full interval and returns the stream.
Bytes codeWithConstant(int32_t pr, const std::vector<int>& bits) {
    lurvik::MemorySink sink;
    ArchiveOutput out(sink);
    {
        ArithmeticCoder coder(out, false);
        for (int b : bits) EXPECT_EQ(coder.code(b, pr), b);
        coder.flush();
    }
    out.flush();
    return sink.bytes;
}

Bytes encodeAdaptive(const Bytes& data) {
    lurvik::MemorySink sink;
    ArchiveOutput out(sink);
    ArithmeticCoder coder(out, false);
    AdaptivePr p;
    for (uint8_t c : data)
        for (int i = 7; i >= 0; --i) p.learn(coder.code((c >> i) & 1, p.pr));
    coder.flush();
    out.flush();
    return sink.bytes;
}

// Decodes n bytes of stream with the same stand-in; `ended` tells whether the reads stopped
// where a complete stream's do.
Bytes decodeAdaptive(const Bytes& stream, size_t n, bool* ended = nullptr) {
    lurvik::MemorySource source(stream.data(), stream.size());
    ArchiveInput in(source, 0);
    ArithmeticCoder coder(in, false);
    AdaptivePr p;
    Bytes out;
    for (size_t k = 0; k < n; ++k) {
        int c = 0;
        for (int i = 0; i < 8; ++i) {
            const int y = coder.code(0, p.pr);
            p.learn(y);
            c = 2 * c + y;
        }
        out.push_back(static_cast<uint8_t>(c));
    }
    if (ended) *ended = coder.endedWithStream();
    return out;
}

Bytes sampleData() {
    Bytes data;
    for (int i = 0; i < 5000; ++i) data.push_back(static_cast<uint8_t>((i * 37 + (i >> 5)) & 255));
    return data;
}

}  // namespace

TEST(Coder, FirstBitSplitsTheFullIntervalInHalf) {
    // A 1 keeps the lower half (high = 0x7FFFFFFF, nothing written): the flush writes low's top byte.
    EXPECT_EQ(codeWithConstant(2048, {1}), Bytes({0x00}));
    // A 0 makes low 0x80000000.
    EXPECT_EQ(codeWithConstant(2048, {0}), Bytes({0x80}));
    // pr 2047 is coded as 2048.
    EXPECT_EQ(codeWithConstant(2047, {0}), Bytes({0x80}));
}

TEST(Coder, EdgeProbabilitiesSplitAtTheirWorkedPoints) {
    // p = 1: xmid = 0xFFFFF; a 1 leaves [0, 0xFFFFF], whose top byte 0x00 is written at once; the
    // flush adds the top byte of low, 0x00.
    EXPECT_EQ(codeWithConstant(1, {1}), Bytes({0x00, 0x00}));
    // pr 0 is coded with p = 1.
    EXPECT_EQ(codeWithConstant(0, {1}), codeWithConstant(1, {1}));
    // p = 4095: xmid = 0xFFEFFFFF; a 0 leaves [0xFFF00000, 0xFFFFFFFF]: 0xFF is written.
    EXPECT_EQ(codeWithConstant(4095, {0}), Bytes({0xFF, 0xF0}));
}

TEST(Coder, NoBitsFlushesOneZeroByteAndDecodingReadsThreeBeyondIt) {
    const Bytes stream = codeWithConstant(2048, {});
    EXPECT_EQ(stream, Bytes({0x00}));
    lurvik::MemorySource source(stream.data(), stream.size());
    ArchiveInput in(source, 0);
    ArithmeticCoder decoder(in, false);  // reads the byte and three 0xFF fill bytes
    EXPECT_TRUE(decoder.decoding());
    EXPECT_TRUE(decoder.endedWithStream());
}

TEST(Coder, RoundTripReadsAtMostThreeBytesPastTheEnd) {
    const Bytes data = sampleData();
    const Bytes stream = encodeAdaptive(data);
    bool ended = false;
    EXPECT_EQ(decodeAdaptive(stream, data.size(), &ended), data);
    EXPECT_TRUE(ended);
    // The same stream cut in half: decoding goes on reading past the end and stops at the fourth
    // such read. (Only a read beyond the three fill bytes can tell; a stream missing just its last
    // byte or two may decode its final bits wrongly without reading further.)
    const Bytes cut(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
    EXPECT_THROW(decodeAdaptive(cut, data.size()), ArchiveTruncated);
}

TEST(Coder, BytesAfterTheStreamStandInForTheFillAndAreSeen) {
    const Bytes data = sampleData();
    for (const Bytes& tail : {Bytes{0xFF, 0xFF, 0xFF}, Bytes{0x00}, Bytes{1, 2, 3, 4, 5}}) {
        Bytes stream = encodeAdaptive(data);
        stream.insert(stream.end(), tail.begin(), tail.end());
        bool ended = true;
        decodeAdaptive(stream, data.size(), &ended);
        EXPECT_FALSE(ended) << tail.size() << " bytes appended";
    }
}

TEST(Coder, StoredPassesBytesThroughAndStopsAtTheEnd) {
    lurvik::MemorySink sink;
    {
        ArchiveOutput out(sink);
        ArithmeticCoder coder(out, true);
        EXPECT_TRUE(coder.stored());
        for (int c : {0, 255, 0x1A, 0x141}) coder.putRaw(c);  // only the low 8 bits count
        coder.flush();                                         // writes nothing when stored
        out.flush();
    }
    EXPECT_EQ(sink.bytes, Bytes({0, 255, 0x1A, 0x41}));
    lurvik::MemorySource source(sink.bytes.data(), sink.bytes.size());
    ArchiveInput in(source, 0);
    ArithmeticCoder decoder(in, true);  // reads nothing at construction
    EXPECT_EQ(decoder.getRaw(), 0);
    EXPECT_EQ(decoder.getRaw(), 255);
    EXPECT_EQ(decoder.getRaw(), 0x1A);
    EXPECT_EQ(decoder.getRaw(), 0x41);
    EXPECT_TRUE(decoder.endedWithStream());
    EXPECT_THROW(decoder.getRaw(), ArchiveTruncated);
}

TEST(Coder, ArchiveInputStartsAtItsOffsetAndCountsTheRest) {
    const Bytes bytes = {'h', 'e', 'a', 'd', 1, 2, 3};
    lurvik::MemorySource source(bytes.data(), bytes.size());
    ArchiveInput in(source, 4);
    EXPECT_EQ(in.get(), 1);
    EXPECT_EQ(in.countRest(), 2);
    EXPECT_EQ(in.get(), -1);
}

TEST(CodingRunVerify, CompressingDecodeByteReadsTheVerifyInputRaw) {
    for (int32_t level : {0, 1}) {
        MemoryStats stats;
        CodingRun run(level, stats);
        lurvik::MemorySink sink;
        ArchiveOutput out(sink);
        run.startEncoding(out);
        ScratchFile verify;
        const uint8_t ab[] = {'a', 'b'};
        verify.write(ab, 2);
        verify.rewind();
        run.setVerifyInput(&verify);
        EXPECT_EQ(run.decodeByte(), 'a') << level;
        EXPECT_EQ(run.decodeByte(), 'b') << level;
        EXPECT_EQ(run.decodeByte(), -1) << level;
        run.setVerifyInput(nullptr);
        out.flush();
        EXPECT_EQ(sink.bytes, Bytes()) << level;  // nothing reached the archive
        EXPECT_EQ(run.state().bytePos, 0) << level;  // nor the models
    }
}
