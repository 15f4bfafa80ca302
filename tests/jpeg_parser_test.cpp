// Tests of the JPEG stream parser and prediction step, fed bit by bit through a run's coding
// state: real baseline images decode to their end, the coefficient record and the recognition
// rules hold, and malformed or hostile headers never read outside a table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "components/mixer.h"
#include "components_test_support.h"
#include "core/coding_state.h"
#include "models/jpeg_context_model.h"
#include "models/jpeg_parser.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readPath(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
Bytes readInput(const std::string& name) { return readPath(std::string(LURVIK_GOLDEN_DIR) + "/inputs/" + name); }

// The image notes of a run as text, "JPEG <width>x<height> " per image found.
class NoteText : public ImageNotes {
public:
    void imageFound(int32_t kind, int32_t width, int32_t height, int32_t) override {
        text += std::string(kind == Jpeg ? "JPEG " : "other ") + std::to_string(width) + "x" + std::to_string(height) + " ";
    }
    std::string text;
};

// Feeds bytes to a fresh parser as the coder does: after each bit, the run's state advances and
// the parser steps. Optionally runs the prediction step too, on a small stand-in for the main
// Mixer. Level 1, for a small bucket table in the prediction step.
class Feed {
public:
    explicit Feed(bool withPrediction = false) : run(1, 0x100000), parser(run.state) {
        run.state.notes = &notes;
        if (withPrediction) {
            context.reset(new JpegContextModel(run.state));
            mixer.reset(new Mixer(run.state, 8, 1, 1, 0));
        }
    }

    void bit(int32_t y) {
        run.codeBit(y);
        if (mixer) mixer->train();
        predicted = parser.step();
        if (predicted && context && !context->predict(parser, *mixer)) parser.stop();
        if (mixer) {
            mixer->selectWeightSet(0, 1);
            mixer->predict();
        }
        if (parser.jpegState == 2 && run.state.bitPos == 1 && run.state.bytePos == parser.scanStart) afterSetUp();
    }
    void byte(uint8_t c) {
        for (int i = 7; i >= 0; --i) bit((c >> i) & 1);
    }
    void bytes(const Bytes& b) {
        for (uint8_t c : b) byte(c);
    }

    // Called right after the call that set up the tables of a scan.
    virtual void afterSetUp() {}
    virtual ~Feed() = default;

    testing_support::TestRun run;
    NoteText notes;
    JpegParser parser;
    bool predicted = false;
    std::unique_ptr<JpegContextModel> context;
    std::unique_ptr<Mixer> mixer;
};

// Records, for a whole image, where the parser stopped and whether it predicted every scan bit.
class ImageFeed : public Feed {
public:
    explicit ImageFeed(bool withPrediction = false) : Feed(withPrediction) {}
    void run(const Bytes& file) {
        for (size_t i = 0; i < file.size(); ++i) {
            for (int b = 7; b >= 0; --b) {
                const int32_t before = parser.jpegState;
                bit((file[i] >> b) & 1);
                if (stopByte >= 0) continue;
                if (before == 2 && parser.jpegState == 0)
                    stopByte = static_cast<int64_t>(i);
                else if (parser.jpegState == 2 && !predicted)
                    ++unpredictedBits;
            }
        }
    }
    void afterSetUp() override {
        mcuSizeAtSetUp = parser.mcuSize;
        mcuWidthAtSetUp = parser.mcuWidth;
        for (int i = 0; i < 10; ++i) components.push_back(parser.component(i));
    }
    int64_t stopByte = -1;        // the byte in whose bits (or at whose end) the scan stopped
    int64_t unpredictedBits = 0;  // bits before the stop, in state 2, that were not predicted
    int32_t mcuSizeAtSetUp = 0, mcuWidthAtSetUp = 0;
    std::vector<int32_t> components;
};

struct RealImage {
    const char* name;
    int32_t width, height;
    int32_t mcuSize;  // coefficients per MCU
    int32_t mcuWidth;
    int64_t mcus;  // MCUs in the image: the MCU grid over the frame
};

// Baseline images: 4:2:0, 4:4:4 with optimised tables, 4:2:2 and greyscale with restart markers.
const RealImage kRealImages[] = {
    {"photo-420.jpg", 96, 64, 384, 6, 6 * 4},
    {"photo-444-optimized.jpg", 80, 48, 192, 10, 10 * 6},
    {"photo-422-restart.jpg", 64, 48, 256, 4, 4 * 6},
    {"grey-restart.jpg", 64, 64, 64, 8, 8 * 8},
};

// Large photographs of the corpus: 4:4:4, 4:2:0 and 4:2:2, without restart markers.
const RealImage kCorpusImages[] = {
    {"Kite-2560x1600.jpg", 2560, 1600, 192, 320, 320 * 200},
    {"LadyBird.jpg", 2560, 1600, 384, 160, 160 * 100},
    {"Wood.jpg", 2560, 1920, 256, 160, 160 * 240},
};

void checkDecodesToTheEnd(const RealImage& img, const Bytes& file) {
    ImageFeed f;
    f.run(file);
    const std::string out = f.notes.text;
    EXPECT_EQ(out, "JPEG " + std::to_string(img.width) + "x" + std::to_string(img.height) + " ");
    EXPECT_EQ(f.parser.frameWidth(), img.width);
    EXPECT_EQ(f.parser.frameHeight(), img.height);
    EXPECT_EQ(f.mcuSizeAtSetUp, img.mcuSize);
    EXPECT_EQ(f.mcuWidthAtSetUp, img.mcuWidth);
    // Every MCU of the frame was decoded, and the stop came at EOI (which may be followed by padding).
    EXPECT_EQ(f.parser.mcuCount(), img.mcus);
    ASSERT_GE(f.stopByte, 1);
    EXPECT_EQ(file[f.stopByte - 1], 0xFF);
    EXPECT_EQ(file[f.stopByte], 0xD9);
    // From the scan header to EOI every bit reached the prediction step.
    EXPECT_EQ(f.unpredictedBits, 0);
}

TEST(JpegTest, RealBaselineImagesDecodeToTheirEnd) {
    for (const RealImage& img : kRealImages) {
        SCOPED_TRACE(img.name);
        const Bytes file = readInput(img.name);
        ASSERT_GT(file.size(), 4u);
        checkDecodesToTheEnd(img, file);
    }
}

TEST(JpegTest, CorpusPhotographsDecodeToTheirEnd) {
    const std::string corpus = std::string(LURVIK_CORPUS_DIR) + "/";
    if (readPath(corpus + kCorpusImages[0].name).empty())
        GTEST_SKIP() << "no corpus at " << corpus << " (configure with LURVIK_CORPUS or -DLURVIK_CORPUS_DIR)";
    for (const RealImage& img : kCorpusImages) {
        SCOPED_TRACE(img.name);
        const Bytes file = readPath(corpus + img.name);
        if (file.empty()) continue;  // the corpus is optional
        checkDecodesToTheEnd(img, file);
    }
}

TEST(JpegTest, FourTwoZeroBlockLayout) {
    ImageFeed f;
    f.run(readInput("photo-420.jpg"));
    ASSERT_GE(f.components.size(), 6u);
    EXPECT_EQ(std::vector<int32_t>(f.components.begin(), f.components.begin() + 6),
              (std::vector<int32_t>{0, 0, 0, 0, 1, 2}));
    EXPECT_EQ(f.mcuSizeAtSetUp, 384);
    EXPECT_EQ(f.mcuWidthAtSetUp, (96 - 1) / 16 + 1);
}

TEST(JpegTest, ProgressiveImageIsPredictedButNotDecoded) {
    const Bytes file = readInput("progressive.jpg");
    ImageFeed f;
    f.run(file);
    EXPECT_EQ(f.notes.text, "");  // no SOF0: no tables, no note
    EXPECT_EQ(f.parser.mcuCount(), 0);
    EXPECT_EQ(f.parser.mcuSize, 0);
    // The first scan ends at the first marker after it, long before the end of the file.
    ASSERT_GT(f.stopByte, 0);
    EXPECT_LT(f.stopByte, static_cast<int64_t>(file.size()) - 2);
    EXPECT_EQ(file[f.stopByte - 1], 0xFF);
    // Only the call that finds no frame header at the first scan byte adds no input.
    EXPECT_EQ(f.unpredictedBits, 1);
}

TEST(JpegTest, StartOfImageNeedsAnAppSegment) {
    struct Case {
        Bytes bytes;
        int32_t state;
    };
    const Case cases[] = {
        {{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43}, 0},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}, 1},
        {{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10}, 1},
        {{0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x10}, 0},
    };
    for (const Case& c : cases) {
        Feed f;
        f.bytes(c.bytes);
        EXPECT_EQ(f.parser.jpegState, c.state) << std::hex << int(c.bytes[3]);
    }
}

Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A marker segment: FF, the marker, the big-endian length, the data.
Bytes segment(uint8_t marker, const Bytes& data) {
    const size_t len = data.size() + 2;
    return join({0xFF, marker, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)}, data);
}
// One Huffman table of a DHT segment: class and id, the counts of lengths 1.., the symbols.
Bytes table(uint8_t classId, const std::vector<int>& counts, const Bytes& symbols) {
    Bytes t{classId};
    for (int len = 0; len < 16; ++len) t.push_back(static_cast<uint8_t>(len < static_cast<int>(counts.size()) ? counts[len] : 0));
    return join(t, symbols);
}

// A minimal greyscale 8x8 baseline image built from parts, for exact checks of the decoder.
struct Synthetic {
    Bytes app{0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00};
    // DC table 0: one code "0" for size 0. AC table 0: "0" = EOB, "10" = run 3 size 2.
    Bytes dht = segment(0xC4, join(table(0x00, {1}, {0x00}), table(0x10, {1, 1}, {0x00, 0x32})));
    Bytes sof{0xFF, 0xC0, 0x00, 0x0B, 8, 0x00, 0x08, 0x00, 0x08, 1, 1, 0x11, 0};
    Bytes sos{0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0, 63, 0};
    // DC "0", AC "10" with extra bits "10", EOB "0", then 1-bits to the end of the byte.
    Bytes scan{0x53};
    Bytes eoi{0xFF, 0xD9};

    Bytes build() const {
        Bytes b{0xFF, 0xD8};
        for (const Bytes* part : {&app, &dht, &sof, &sos, &scan, &eoi}) b.insert(b.end(), part->begin(), part->end());
        return b;
    }
};

TEST(JpegTest, CoefficientRecordOfOneBlock) {
    const Bytes file = Synthetic().build();
    ImageFeed f;
    f.run(file);
    EXPECT_EQ(f.notes.text, "JPEG 8x8 ");
    EXPECT_EQ(f.parser.mcuCount(), 1);
    EXPECT_EQ(f.stopByte, static_cast<int64_t>(file.size()) - 1);
    const uint8_t expected[] = {(0 + 1023) >> 3, 0x32, 0x22, 0x12, 0x2E};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f.parser.coefAt(i), expected[i]) << i;
    for (int i = 5; i < 64; ++i) EXPECT_EQ(f.parser.coefAt(i), 0) << i;
    EXPECT_EQ(f.parser.coefPos, 64u);
    EXPECT_EQ(f.parser.runSizeHistory[0], 0x00);  // EOB
    EXPECT_EQ(f.parser.runSizeHistory[1], 0x32);
    EXPECT_EQ(f.parser.runSizeHistory[2], 0x00);  // the DC size
    EXPECT_EQ(f.parser.blockSizeSum[0], 2);
}

// A second DHT segment holding table (1, 3), which owns the last 256 entries of the value table,
// with n symbols.
Bytes symbols13(int n) {
    return segment(0xC4, table(0x13, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, n - 1}, Bytes(n, 0x00)));
}

// A header change that must stop the image at its set-up: nothing decoded, no note printed.
TEST(JpegTest, MalformedHeadersStopAtSetUp) {
    struct Case {
        const char* what;
        void (*change)(Synthetic&);
    };
    const Case cases[] = {
        {"DHT shorter than its tables", [](Synthetic& s) { s.dht[3] -= 1; }},
        {"DHT longer than its tables", [](Synthetic& s) { s.dht[3] += 1; s.dht.push_back(0); }},
        {"DHT cut off", [](Synthetic& s) { s.dht.resize(20); s.dht[3] = 18; }},
        {"table class 2", [](Synthetic& s) { s.dht[22] = 0x20; }},
        {"table id 4", [](Synthetic& s) { s.dht[4] = 0x04; }},
        {"symbols past the value table", [](Synthetic& s) { s.dht = join(s.dht, symbols13(256)); }},
        {"no DHT", [](Synthetic& s) { s.dht.clear(); }},
        {"sampling factors 15x15", [](Synthetic& s) { s.sof[11] = 0xFF; }},
        {"zero sampling factor", [](Synthetic& s) { s.sof[11] = 0x10; }},
        {"eleven blocks per MCU", [](Synthetic& s) { s.sof[11] = 0xB1; }},
        {"five frame components", [](Synthetic& s) { s.sof[9] = 5; }},
        {"frame claims 255 components", [](Synthetic& s) { s.sof[9] = 255; }},
        {"scan table id 4", [](Synthetic& s) { s.sos[6] = 0x40; }},
        {"scan component matches no frame component", [](Synthetic& s) { s.sos[5] = 9; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Synthetic s;
        c.change(s);
        ImageFeed f(true);
            f.run(s.build());
        EXPECT_EQ(f.notes.text, "");
        EXPECT_EQ(f.parser.mcuCount(), 0);
        EXPECT_EQ(f.parser.jpegState, 0);
    }
}

TEST(JpegTest, ValueTableIsFilledToItsLastEntry) {
    Synthetic s;
    s.dht = join(s.dht, symbols13(255));
    ImageFeed f;
    f.run(s.build());
    EXPECT_EQ(f.notes.text, "JPEG 8x8 ");
    EXPECT_EQ(f.parser.mcuCount(), 1);
}

TEST(JpegTest, DhtSegmentHoldsAtMostNineTables) {
    // Tables of one symbol each (counts 1, 0, ...); n of them in one segment.
    auto build = [](int n) {
        Synthetic s;
        Bytes data;
        for (int i = 0; i < n; ++i) data = join(data, table(static_cast<uint8_t>(i % 4), {1}, {0x00}));
        // The real AC table last, so that the scan decodes whenever the segment is read.
        s.dht = segment(0xC4, join(data, table(0x10, {1, 1}, {0x00, 0x32})));
        return s.build();
    };
    for (int n : {8, 9}) {
        ImageFeed f;
            f.run(build(n));
        const std::string out = f.notes.text;
        EXPECT_EQ(f.parser.mcuCount(), n + 1 <= 9 ? 1 : 0) << n + 1 << " tables";
        EXPECT_EQ(out, n + 1 <= 9 ? "JPEG 8x8 " : "") << n + 1 << " tables";
    }
}

TEST(JpegTest, MarkersInsideAppSegmentsAreNotSeen) {
    // An APP1 segment holding a whole thumbnail image with other dimensions and tables that would stop
    // the set-up (a table class 3): none of its markers may be recorded.
    Synthetic thumb;
    thumb.sof[6] = 99;   // height 99
    thumb.sof[8] = 77;   // width 77
    thumb.dht[4] = 0x30;
    const Bytes inner = thumb.build();
    Synthetic s;
    s.app = {0xFF, 0xE1, 0, 0};
    s.app.insert(s.app.end(), inner.begin(), inner.end());
    s.app[2] = static_cast<uint8_t>((s.app.size() - 2) >> 8);
    s.app[3] = static_cast<uint8_t>(s.app.size() - 2);
    // A comment segment holding a fake scan header.
    const Bytes com{0xFF, 0xFE, 0x00, 0x0C, 0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0, 63, 0};
    s.app.insert(s.app.end(), com.begin(), com.end());
    const Bytes file = s.build();
    ImageFeed f;
    f.run(file);
    EXPECT_EQ(f.notes.text, "JPEG 8x8 ");
    EXPECT_EQ(f.parser.mcuCount(), 1);
    EXPECT_EQ(f.stopByte, static_cast<int64_t>(file.size()) - 1);
}

TEST(JpegTest, RestartMarkerResetsTheIntervalButNotTheRecord) {
    // Two 8x8 blocks side by side (16x8), a restart marker between them; the second block's DC
    // difference is taken from 0 again. DC table: "0" size 0, "10" size 1. AC: "0" EOB.
    Synthetic s;
    s.dht = segment(0xC4, join(table(0x00, {1, 1}, {0x00, 0x01}), table(0x10, {1}, {0x00})));
    s.sof[8] = 16;
    // Block 1: DC "10"+"1" (+1), EOB "0", fill "1111". RST0. Block 2: the same.
    s.scan = {0xAF, 0xFF, 0xD0, 0xAF};
    const Bytes file = s.build();
    ImageFeed f;
    f.run(file);
    EXPECT_EQ(f.notes.text, "JPEG 16x8 ");
    EXPECT_EQ(f.parser.mcuCount(), 2);
    EXPECT_EQ(f.parser.coefPos, 128u);
    EXPECT_EQ(f.parser.coefAt(0), (1 + 1023) >> 3);
    EXPECT_EQ(f.parser.coefAt(64), (1 + 1023) >> 3);  // not 2: dcPred was cleared
    EXPECT_EQ(f.parser.lastDc, 1);
    EXPECT_EQ(f.stopByte, static_cast<int64_t>(file.size()) - 1);
}

// Random changes to real images, in the headers and in the scan data, run through the parser and
// the prediction step: whatever the bytes, nothing reads outside a table (checked under the
// sanitizers) and the decoding state stays in range.
TEST(JpegTest, HostileBytesStayInsideTheTables) {
    std::mt19937 rng(12345);
    const char* names[] = {"photo-420.jpg", "photo-444-optimized.jpg", "photo-422-restart.jpg", "grey-restart.jpg"};
    Feed f(true);  // one prediction step for all, as in a run
    for (int iter = 0; iter < 120; ++iter) {
        Bytes file = readInput(names[iter % 4]);
        const int changes = 1 + static_cast<int>(rng() % 6);
        for (int c = 0; c < changes; ++c) {
            // Mostly the headers (the first 640 bytes hold them all), sometimes the scan.
            const size_t limit = (rng() % 4) ? std::min<size_t>(640, file.size()) : file.size();
            const size_t at = rng() % limit;
            file[at] = (rng() % 3) ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(0xFF);
        }
        bool inRange = true;
            for (uint8_t c : file) {
            for (int b = 7; b >= 0; --b) {
                f.bit((c >> b) & 1);
                if (f.parser.jpegState == 2 &&
                    (f.parser.mcuPos < 0 || f.parser.mcuPos > 640 || f.parser.huffBits > 32))
                    inRange = false;
            }
        }
        ASSERT_TRUE(inRange) << "iteration " << iter;
    }
    // Noise behind a start of image.
    Bytes noise{0xFF, 0xD8, 0xFF, 0xE0};
    for (int i = 0; i < 20000; ++i) noise.push_back(static_cast<uint8_t>(rng() % 5 == 0 ? 0xFF : rng()));
    f.bytes(noise);
}

}  // namespace
