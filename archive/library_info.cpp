// The library's version, status texts, name rule and memory figure per level.
#include <cstring>

#include "core/logistic.h"
#include "models/pipelined_predictor.h"
#include "lurvik/lurvik.hpp"

namespace lurvik {

const char* statusString(Status status) {
    switch (status) {
        case Status::Ok: return "ok";
        case Status::InvalidArgument: return "invalid argument";
        case Status::UnstorableName: return "name cannot be stored";
        case Status::TooLarge: return "too large to store";
        case Status::OutOfMemory: return "out of memory";
        case Status::ReadFailed: return "read failed";
        case Status::WriteFailed: return "write failed";
        case Status::NotAnArchive: return "not an archive";
        case Status::DamagedHeader: return "damaged header";
        case Status::Truncated: return "archive is truncated";
        case Status::StreamMismatch: return "archive does not end where its stream does";
        case Status::Cancelled: return "cancelled";
        case Status::InternalError: return "internal error";
    }
    return "unknown status";
}

bool storableName(const std::string& name) {
    if (name.empty() || name.find_first_of("\r\n\x1a") != std::string::npos) return false;
    if (name.find('\0') != std::string::npos) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (name.size() > 1 && name[1] == ':') return false;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (i - start == 2 && name[start] == '.' && name[start + 1] == '.') return false;
            start = i + 1;
        }
    }
    return true;
}

namespace {
// The counted bytes of the tables each component holds (see their constructors).
constexpr uint64_t stateMapBytes() { return 256 * 2; }
constexpr uint64_t contextMapBytes(uint64_t m, uint64_t c) { return m + 64 + 16 * c + c * stateMapBytes(); }
constexpr uint64_t mixerBytes(uint64_t n, uint64_t m, uint64_t s) {
    const uint64_t in = (n + 7) & ~uint64_t{7};
    uint64_t bytes = in * 2 + 16 + in * m * 2 + 16 + s * 4 + s * 4;
    if (s > 1) bytes += mixerBytes(s, 1, 1);
    return bytes;
}
constexpr uint64_t apmBytes(uint64_t n) { return n * 33 * 2; }
constexpr uint64_t smallMapBytes(uint64_t m) { return m; }  // m / 2 entries of 2 bytes
}  // namespace

uint64_t memoryNeeded(int level) {
    if (level < 0 || level > 9) return 0;
    const uint64_t mu = uint64_t{0x10000} << level;
    uint64_t bytes = static_cast<uint64_t>(kLogisticTablesCountedBytes) + 64 * 4 + mu * 8;
    // The transforms' scratch tables of a block being framed.
    bytes += 2 * 256 * 4 + 0x10000;
    if (level == 0) return bytes;
    bytes += apmBytes(256) + 3 * apmBytes(65536);
    // The driver's own maps and Mixer, the JPEG, match and image models.
    bytes += contextMapBytes(mu * 32, 9) + 3 * (mu + 64) + mixerBytes(800, 3088, 7);
    bytes += 8 * 4 + 128 * 12 + 2048 + 10 * 4 + 4 * 4 + 0x20000;
    bytes += mu * 9 + 64 + 19 * 4 * 2 + 19 * stateMapBytes() + mixerBytes(32, 800, 4) + apmBytes(1024) + apmBytes(65536);
    bytes += mu * 4 + smallMapBytes(0x20000);
    bytes += 5 * smallMapBytes(0x20000) + smallMapBytes(0x40000) + contextMapBytes(mu * 4, 8);
    if (level >= 4) {
        bytes += contextMapBytes(mu * 16, 14) + contextMapBytes(mu * 16, 16) + contextMapBytes(mu * 4, 9) +
                 contextMapBytes(mu, 8) + contextMapBytes(mu * 4, 9);
        bytes += contextMapBytes(mu * 2, 3);
        bytes += 66048 + 3 * stateMapBytes();
        bytes += contextMapBytes(0x8000, 2) + contextMapBytes(0x4000, 4) + contextMapBytes(0x10000, 3) +
                 contextMapBytes(0x8000, 3) + 256 * 4 + 65536 * 4;
        bytes += contextMapBytes(mu * 16, 21);
        bytes += 256 * 4 + 65536 * 2 + contextMapBytes(mu * 8, 5) + 2 * smallMapBytes(0x20000);
        bytes += contextMapBytes(mu * 2, 12);
    }
    return bytes;
}

uint64_t memoryNeededToCreate(int level, int threads) {
    const uint64_t one = memoryNeeded(level);
    if (level <= 0 || level > 9 || threads <= 1) return one;
    // With a thread for the models: the rings of slots (256 bits of Mixer inputs per group), the
    // Mixer side's own APMs and the groups' boards: at most 8 MiB for five groups. The group that
    // runs the word model at levels 4..9 (from three model threads on) follows the whole history.
    const uint64_t mu = uint64_t{0x10000} << level;
    uint64_t bytes = one + (uint64_t{8} << 20);
    if (level >= 4 && threads >= 4) bytes += mu * 8;
    // From seven threads on, a second Mixer for the weight sets mixed on a thread of their own,
    // with its inputs, state and ring.
    if (level >= 4 && threads >= PipelinedPredictor::kThreadsWithSets)
        bytes += mixerBytes(800, 3088, 7) + (uint64_t{64} << 10);
    return bytes;
}

// Decoding on threads makes the same groups and states, with shorter rings (and no thread of
// weight sets); it takes threads only where the models split into groups.
uint64_t memoryNeededToExtract(int level, int threads) {
    const int most = PipelinedPredictor::kThreadsWithSets - 1;
    return level >= 4 && threads >= 3 ? memoryNeededToCreate(level, threads < most ? threads : most)
                                       : memoryNeeded(level);
}

}  // namespace lurvik
