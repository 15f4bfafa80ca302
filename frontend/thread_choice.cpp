// The thread counts of compression and extraction: the level, the processors free when the run
// starts and how quickly they answer each other, and what the inputs hold.
#include "frontend/thread_choice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/processor_placement.h"
#include "core/processors.h"
#include "models/image_headers.h"

int freeProcessors() {
    const int usable = usableProcessors();
    // The fourth field of /proc/loadavg counts the tasks running now, this one among them.
    int running = 1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        double load1 = 0, load5 = 0, load15 = 0;
        int now = 0, all = 0;
        if (std::fscanf(f, "%lf %lf %lf %d/%d", &load1, &load5, &load15, &now, &all) == 5 && now > 0)
            running = now;
        std::fclose(f);
    }
    const int others = running - 1;
    return usable > others ? usable - others : 0;
}

int threadsForFree(int asked, int free) {
    if (asked <= free) return asked;
    return free < 2 ? 1 : free;
}

int defaultThreads(int level) {
    if (level < 4) return 1;
    const int free = freeProcessors();
    if (free < 4) return 1;
    return free < 7 ? free : 7;
}

int placeFastLevelThreads(int threads, int64_t bytes, int most) {
    // The search spins a thread on every processor for 1 to 10 ms (most of it waking idle
    // processors): below this size that is more than a quarter of what the second thread saves
    // (about 0.3 us a byte).
    constexpr int64_t kLeastPlacedBytes = int64_t{128} << 10;
    constexpr std::chrono::microseconds kSearchBudget{25000};
    if (threads == 1) return 1;
    const int free = threads == 0 ? freeProcessors() : 0;
    if (threads == 0 && (bytes < kLeastPlacedBytes || free < 2)) return 1;
    // Asked for, the threads that run apart (at most `most`) are kept on as many processors that
    // answer quickly; by default, the largest such group found decides.
    const int want = threads >= 3 && most >= 3 ? 3 : 2;
    const std::vector<int32_t> group = closeProcessors(want, kSearchBudget);
    const bool placed = !group.empty() && keepOnProcessors(group);
    if (threads != 0) return threads;
    if (!placed) return 1;
    return most >= 3 && group.size() >= 3 && free >= 3 ? 3 : 2;
}

int fillThreads(int asked) {
    const int free = freeProcessors();
    return asked >= 1 && asked < free ? asked : free;
}

int placeExtractionThreads(int threads, int level) {
    constexpr double kQuickTripNs = 150;
    constexpr std::chrono::microseconds kSearchBudget{25000};
    if (threads < 3 || level < 4) return threads;
    if (runsUnderHypervisor()) return 1;
    const std::vector<int32_t> group = quickProcessors(threads, kQuickTripNs, kSearchBudget);
    return !group.empty() && keepOnProcessors(group) ? threads : 1;
}

namespace {
// The first bytes of a file as the image model's header reading sees them.
struct FirstBytes {
    const unsigned char* bytes;
    uint32_t size;
    int32_t at(uint32_t p) const { return p < size ? bytes[p] : 0; }
};
}  // namespace

bool startsAsImage(const char* path) {
    // Without blocking: a name that has become a pipe or a device since it was listed is no image.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // A TIFF's first IFD is read when the 200 bytes after its 4-byte signature have passed.
    unsigned char head[204] = {};
    struct stat st;
    ssize_t n = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = read(fd, head, sizeof(head));
    close(fd);
    // The headers the models start on: SOI and an APPn marker; a BMP of 24-bit rows (pixels at
    // 54, a 40-byte info header, uncompressed) of a size the image model takes; a TIFF,
    // little-endian, its first IFD at 8 and telling of uncompressed grey or RGB pixels.
    if (n >= 4 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && (head[3] >> 4) == 0xE) return true;
    const LittleEndian<FirstBytes> bytes{FirstBytes{head, static_cast<uint32_t>(n > 0 ? n : 0)}};
    // A BMP's whole header: a file cut within it is none.
    if (n >= 34 && readBmpLayout(bytes, 0).modelled()) return true;
    if (n == sizeof(head) && bytes.le32(0) == 0x002A4949 && bytes.le32(4) == 8) {
        return readTiffLayout(bytes, 4, 204).modelled();
    }
    return false;
}

bool mostlyImages(const char* const* paths, const int64_t* sizes, int32_t n) {
    int64_t total = 0, images = 0;
    for (int32_t k = 0; k < n; ++k) {
        total += sizes[k];
        if (sizes[k] > 0 && startsAsImage(paths[k])) images += sizes[k];
    }
    return images > total - images;
}
