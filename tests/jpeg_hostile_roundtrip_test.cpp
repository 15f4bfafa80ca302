// Damaged JPEG images through the real binary: one archive of many broken, truncated and chained
// images must extract to exactly its inputs, whatever the JPEG model made of them, and be the same
// archive on one thread and on two.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened reads as empty, so an entry missing after extraction shows up as a
// mismatch and not as an error here.
Bytes readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Returns the status from std::system; 0 means that the shell ran and its last command succeeded.
int run(const std::string& command) { return std::system(command.c_str()); }

TEST(JpegHostileRoundTrip, DamagedImagesExtractExactly) {
    char dirTemplate[] = "/tmp/lurvik-jpeg-hostile.XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    ASSERT_EQ(run("mkdir '" + dir + "/in'"), 0);

    const std::string inputs = std::string(LURVIK_GOLDEN_DIR) + "/inputs/";
    const char* names[] = {"photo-420.jpg", "photo-444-optimized.jpg", "photo-422-restart.jpg", "grey-restart.jpg",
                           "progressive.jpg"};
    std::vector<Bytes> images;
    for (const char* n : names) {
        images.push_back(readFile(inputs + n));
        ASSERT_GT(images.back().size(), 100u) << n;
    }

    std::mt19937 rng(2024);
    std::vector<std::string> files;
    auto add = [&](const Bytes& b) {
        const std::string name = "f" + std::to_string(files.size());
        writeFile(dir + "/in/" + name, b);
        files.push_back(name);
    };
    for (int i = 0; i < 24; ++i) {
        Bytes b = images[i % 5];
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int c = 0; c < changes; ++c) {
            const size_t limit = (i % 3) ? std::min<size_t>(640, b.size()) : b.size();
            b[rng() % limit] = (rng() % 2) ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(0xFF);
        }
        add(b);
    }
    // Cut off in the scan data, in the headers, and two images back to back with text between.
    for (const Bytes& img : images) add(Bytes(img.begin(), img.begin() + static_cast<long>(img.size() * 2 / 3)));
    add(Bytes(images[0].begin(), images[0].begin() + 300));
    Bytes chained = images[0];
    const std::string text = "between two images\n";
    chained.insert(chained.end(), text.begin(), text.end());
    chained.insert(chained.end(), images[3].begin(), images[3].end());
    chained.insert(chained.end(), images[2].begin(), images[2].end());
    add(chained);

    const std::string binary = LURVIK_BINARY;
    // With the models on a thread of their own the JPEG model's last stage runs on the coding
    // thread: the archive is the one of one thread.
    ASSERT_EQ(run("cd '" + dir + "' && '" + binary + "' -1 -T 2 arc in </dev/null >create.log 2>&1"), 0);
    ASSERT_EQ(run("cd '" + dir + "' && '" + binary + "' -1 -T 1 one in </dev/null >>create.log 2>&1"), 0);
    EXPECT_TRUE(readFile(dir + "/arc.lurvik") == readFile(dir + "/one.lurvik"));
    ASSERT_EQ(run("cd '" + dir + "' && '" + binary + "' -d arc.lurvik out </dev/null >extract.log 2>&1"), 0);
    for (const std::string& f : files) {
        const Bytes original = readFile(dir + "/in/" + f);
        const Bytes extracted = readFile(dir + "/out/in/" + f);
        EXPECT_TRUE(original == extracted) << f << ": " << original.size() << " bytes in, " << extracted.size()
                                           << " out";
    }
    run("rm -rf '" + dir + "'");
}

}  // namespace
