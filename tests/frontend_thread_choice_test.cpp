// What the default thread count reads of the inputs: whether they are mostly the images that one
// thread codes faster.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/thread_choice.h"

namespace {

class ThreadChoice : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lurvik_threads_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        for (const std::string& f : made_) std::remove(f.c_str());
        rmdir(dir_.c_str());
    }
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        made_.push_back(path);
        return path;
    }
    std::string dir_;
    std::vector<std::string> made_;
};

// The first 34 bytes of a BMP: pixels at offset, an info header of infoSize bytes, compression.
std::string bmp(uint32_t offset, uint32_t infoSize, uint32_t compression) {
    std::string h(34, '\0');
    h[0] = 'B';
    h[1] = 'M';
    for (int i = 0; i < 4; ++i) {
        h[10 + i] = static_cast<char>(offset >> (8 * i));
        h[14 + i] = static_cast<char>(infoSize >> (8 * i));
        h[30 + i] = static_cast<char>(compression >> (8 * i));
    }
    return h;
}

TEST_F(ThreadChoice, ImagesAreKnownByTheirFirstBytes) {
    const struct {
        const char* name;
        std::string bytes;
        bool image;
    } cases[] = {
        {"jpeg", std::string("\xFF\xD8\xFF\xE0rest", 8), true},
        {"bmp", bmp(54, 40, 0), true},
        {"tiff", std::string("II*\0\x08\0\0\0", 8), true},
        {"tiff_big_endian", std::string("MM\0*\0\0\0\x08", 8), false},  // the models take little-endian ones
        {"jpeg_cut", std::string("\xFF\xD8", 2), false},
        {"tiff_cut", "II*", false},
        // Headers the models pass by, whose bits go the normal way: no APPn marker after SOI, a BMP
        // of another layout or compressed, a TIFF whose first IFD is elsewhere.
        {"jpeg_without_app", std::string("\xFF\xD8\xFF\xDBrest", 8), false},
        {"bmp_palette", bmp(1078, 40, 0), false},
        {"bmp_old_header", bmp(54, 12, 0), false},
        {"bmp_compressed", bmp(54, 40, 1), false},
        {"bmp_cut", bmp(54, 40, 0).substr(0, 33), false},
        {"tiff_ifd_elsewhere", std::string("II*\0\x10\0\0\0", 8), false},
        {"text", "hello", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(startsAsImage(file(c.name, c.bytes).c_str()), c.image) << c.name;
    EXPECT_FALSE(startsAsImage((dir_ + "/missing").c_str()));
    EXPECT_FALSE(startsAsImage(dir_.c_str()));  // a folder
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    made_.push_back(fifo);
    EXPECT_FALSE(startsAsImage(fifo.c_str()));  // and returns at once, with no writer
}

TEST_F(ThreadChoice, MostlyImagesWeighsTheirBytes) {
    const std::string jpeg = file("a.jpg", std::string("\xFF\xD8\xFF\xE1", 4));
    const std::string text = file("b.txt", "text");
    const char* paths[] = {jpeg.c_str(), text.c_str()};
    const int64_t imageLarger[] = {1000, 999}, equal[] = {1000, 1000}, textLarger[] = {10, 5000};
    EXPECT_TRUE(mostlyImages(paths, imageLarger, 2));
    EXPECT_FALSE(mostlyImages(paths, equal, 2));
    EXPECT_FALSE(mostlyImages(paths, textLarger, 2));
    EXPECT_TRUE(mostlyImages(paths, imageLarger, 1));
    EXPECT_FALSE(mostlyImages(paths, imageLarger, 0));
}

}  // namespace
