// Property: any bytes, stored as one or two entries at level 0..3, come back exactly, and both the
// writing and the reading run end with Status::Ok.
//
// The first input byte picks the level (its low 2 bits; LURVIK_FUZZ_LEVEL=0..3 pins it instead),
// the second where the rest is cut: 255 keeps it whole as the one entry "a", any other value v
// cuts it after rest * v / 255 bytes into the entries "a" and "b" (either may be empty). Each
// input is written by a fresh ArchiveWriter into memory and read back by a fresh ArchiveReader:
// no file of ours, no child process, nothing kept from one input to the next.
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "lurvik/lurvik.hpp"

namespace {

int pinnedLevel = -1;

// Collects each entry's bytes in a sink of its own, and checks the order of the calls.
class Collect : public lurvik::EntryHandler {
public:
    lurvik::ByteSink* begin(size_t index, const lurvik::EntryInfo& entry) override {
        if (index != sinks.size() || open) fuzzing::fail("entry %zu begins out of order", index);
        names.push_back(entry.name);
        sinks.emplace_back(new lurvik::MemorySink);
        open = true;
        return sinks.back().get();
    }
    void end(size_t index) override {
        if (index + 1 != sinks.size() || !open) fuzzing::fail("entry %zu ends out of order", index);
        open = false;
    }
    std::vector<std::string> names;
    std::vector<std::unique_ptr<lurvik::MemorySink>> sinks;
    bool open = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* l = std::getenv("LURVIK_FUZZ_LEVEL");
    if (l && *l >= '0' && *l <= '3' && l[1] == 0) pinnedLevel = *l - '0';
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int level = pinnedLevel >= 0 ? pinnedLevel : size > 0 ? data[0] & 3 : 0;
    const size_t rest = size > 2 ? size - 2 : 0;
    const uint8_t* body = data + (size - rest);
    const bool whole = size > 1 && data[1] == 255;
    const size_t cut = whole ? rest : size > 1 ? rest * data[1] / 255 : 0;
    std::vector<std::string> names{"a"};
    std::vector<std::string> contents{std::string(reinterpret_cast<const char*>(body), cut)};
    if (!whole) {
        names.push_back("b");
        contents.emplace_back(reinterpret_cast<const char*>(body) + cut, rest - cut);
    }

    lurvik::MemorySink archive;
    {
        lurvik::ArchiveWriter writer(level);
        std::vector<std::unique_ptr<lurvik::MemorySource>> sources;
        for (size_t k = 0; k < names.size(); ++k) {
            sources.emplace_back(new lurvik::MemorySource(contents[k].data(), contents[k].size()));
            const lurvik::Status s = writer.add(names[k], static_cast<int64_t>(contents[k].size()), *sources.back());
            if (s != lurvik::Status::Ok) fuzzing::fail("adding %s: %s", names[k].c_str(), writer.error().c_str());
        }
        const lurvik::Status s = writer.write(archive);
        if (s != lurvik::Status::Ok) fuzzing::fail("writing at level %d: %s", level, writer.error().c_str());
        if (writer.shortEntries() != 0) fuzzing::fail("an entry in memory was read short");
        if (writer.archiveBytes() != static_cast<int64_t>(archive.bytes.size()))
            fuzzing::fail("the writer counts %lld bytes, the archive holds %zu",
                          static_cast<long long>(writer.archiveBytes()), archive.bytes.size());
    }

    lurvik::MemorySource source(archive.bytes.data(), archive.bytes.size());
    lurvik::ArchiveReader reader;
    lurvik::Status s = reader.open(source, archive.bytes.size());
    if (s != lurvik::Status::Ok) fuzzing::fail("opening at level %d: %s", level, reader.error().c_str());
    if (reader.level() != level) fuzzing::fail("written at level %d, read as level %d", level, reader.level());
    if (reader.entries().size() != names.size()) fuzzing::fail("%zu entries read back", reader.entries().size());
    Collect back;
    s = reader.extract(back);
    if (s != lurvik::Status::Ok) fuzzing::fail("extracting at level %d: %s", level, reader.error().c_str());
    if (back.sinks.size() != names.size() || back.open) fuzzing::fail("%zu entries extracted", back.sinks.size());
    for (size_t k = 0; k < names.size(); ++k) {
        const lurvik::EntryInfo& e = reader.entries()[k];
        const std::vector<uint8_t>& got = back.sinks[k]->bytes;
        if (e.name != names[k] || back.names[k] != names[k] || e.size != static_cast<int64_t>(contents[k].size()))
            fuzzing::fail("entry %zu listed as \"%s\" of %lld bytes", k, e.name.c_str(), static_cast<long long>(e.size));
        if (std::string(got.begin(), got.end()) != contents[k])
            fuzzing::fail("entry %s does not come back at level %d (%zu of %zu bytes)", names[k].c_str(), level,
                          got.size(), contents[k].size());
    }
    return 0;
}
