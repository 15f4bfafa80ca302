// Uses the installed shared library through both public headers: the version the library reports
// against the header's, the memory figures, and an archive made and extracted in memory once
// through the C interface and once through the C++ one (whose classes, vtables and inline members
// must all resolve across the library boundary).
// Prints "library: PATH" (the file the C functions were loaded from) and exits 0 when every check
// held, 1 otherwise.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lurvik/lurvik.h"
#include "lurvik/lurvik.hpp"

namespace {
// Raised only by check(), read once at the end of main. A failed check does not end the run, so
// one run can report several failures.
int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "consumer: failed: %s\n", what);
        ++failures;
    }
}

// Fills a buffer that depends only on size and seed, so a caller can compare later without keeping
// a file. Every third byte is the top byte of a linear congruential step and the rest follow the
// alphabet by position: index 1 gives 'b', index 28 gives 'c'. The seed steps on for each byte,
// used or not, and wraps as unsigned arithmetic allows.
std::vector<uint8_t> sampleBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(i % 3 == 0 ? seed >> 24 : 'a' + i % 26);
    }
    return bytes;
}

// The C interface's callbacks over std::vector.
int64_t readVector(void* opaque, uint64_t offset, void* buffer, size_t size) {
    const auto& bytes = *static_cast<const std::vector<uint8_t>*>(opaque);
    // This must come before the subtraction below, which is unsigned and would wrap to a huge
    // count for an offset past the end.
    if (offset >= bytes.size()) return 0;
    // The last read may be short: with 5000 bytes, offset 4990 and size 64, n is 10.
    const size_t n = std::min(size, static_cast<size_t>(bytes.size() - offset));
    std::memcpy(buffer, bytes.data() + offset, n);
    return static_cast<int64_t>(n);
}

// Grows the vector behind opaque by each piece in the order given and always returns 0. It serves
// both as the archive's sink and, through intoVector, as the sink of the extracted entry.
int appendVector(void* opaque, const void* data, size_t size) {
    auto& bytes = *static_cast<std::vector<uint8_t>*>(opaque);
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return 0;
}

int intoVector(void* opaque, size_t index, const char*, uint64_t, lurvik_sink* sink) {
    // The archive holds one entry, so only index 0 gets a sink; any other index returns 2 and
    // leaves *sink as it was.
    if (index != 0) return 2;
    *sink = lurvik_sink{opaque, appendVector};
    return 0;
}

// Input, archive and output are locals that outlive both the writer and the reader, because the
// sources and sinks carry bare pointers to them.
void roundTripThroughC() {
    std::vector<uint8_t> input = sampleBytes(5000, 7), archive, output;
    lurvik_writer* writer = lurvik_writer_new(1);
    check(writer != nullptr, "lurvik_writer_new(1)");
    if (!writer) return;
    lurvik_status status =
        lurvik_writer_add(writer, "folder/entry.bin", input.size(), lurvik_source{&input, readVector});
    check(status == LURVIK_OK, "lurvik_writer_add");
    status = lurvik_writer_write(writer, lurvik_sink{&archive, appendVector});
    // The message is asked of the writer itself, so this has to happen before the writer is freed.
    if (status != LURVIK_OK) std::fprintf(stderr, "consumer: %s\n", lurvik_writer_error(writer));
    check(status == LURVIK_OK && !archive.empty(), "lurvik_writer_write");
    lurvik_writer_free(writer);

    lurvik_reader* reader = nullptr;
    status = lurvik_reader_open(&reader, lurvik_source{&archive, readVector}, archive.size());
    check(status == LURVIK_OK, "lurvik_reader_open");
    // The reader is questioned only after a successful open; a failed one has already been counted
    // by the check above.
    if (status == LURVIK_OK) {
        check(lurvik_reader_level(reader) == 1 && lurvik_reader_count(reader) == 1, "level and count");
        check(std::strcmp(lurvik_reader_name(reader, 0), "folder/entry.bin") == 0, "stored name");
        check(lurvik_reader_size(reader, 0) == input.size(), "stored size");
        status = lurvik_reader_extract(reader, intoVector, &output);
        if (status != LURVIK_OK) std::fprintf(stderr, "consumer: %s\n", lurvik_reader_error(reader));
        check(status == LURVIK_OK && output == input, "C extraction gives the bytes back");
    }
    // Outside the success branch, so that a reader handed back by a failed open is freed too.
    if (reader) lurvik_reader_free(reader);
}

// Holds one sink per expected entry, all made in the constructor. The vector must not grow
// afterwards, since begin() hands out addresses of its elements. An index beyond the count gets a
// null pointer.
struct IntoMemory : lurvik::EntryHandler {
    std::vector<lurvik::MemorySink> sinks;
    explicit IntoMemory(size_t count) : sinks(count) {}
    lurvik::ByteSink* begin(size_t index, const lurvik::EntryInfo&) override {
        return index < sinks.size() ? &sinks[index] : nullptr;
    }
};

void roundTripThroughCpp() {
    const std::vector<uint8_t> first = sampleBytes(3000, 1), second = sampleBytes(700, 2);
    lurvik::MemorySource firstSource(first.data(), first.size()), secondSource(second.data(), second.size());
    lurvik::MemorySink archive;
    {
        // The writer lives only in this block and is destroyed before reading starts, so the
        // reader works from the archive's bytes alone.
        lurvik::ArchiveWriter writer(2);
        check(writer.add("one", static_cast<int64_t>(first.size()), firstSource) == lurvik::Status::Ok,
              "add one");
        check(
            writer.add("two/three", static_cast<int64_t>(second.size()), secondSource) == lurvik::Status::Ok,
            "add two/three");
        const lurvik::Status status = writer.write(archive);
        if (status != lurvik::Status::Ok) std::fprintf(stderr, "consumer: %s\n", writer.error().c_str());
        check(status == lurvik::Status::Ok, "ArchiveWriter::write");
    }
    lurvik::MemorySource archiveSource(archive.bytes.data(), archive.bytes.size());
    lurvik::ArchiveReader reader;
    check(reader.open(archiveSource, archive.bytes.size()) == lurvik::Status::Ok, "ArchiveReader::open");
    check(reader.level() == 2 && reader.entries().size() == 2, "C++ level and entries");
    // The lines below index entry 1 and both sinks, so a wrong entry count ends the function here,
    // already counted as a failure.
    if (reader.entries().size() != 2) return;
    check(reader.entries()[1].name == "two/three" && reader.entries()[1].size == 700, "C++ entry listing");
    IntoMemory handler(2);
    const lurvik::Status status = reader.extract(handler);
    if (status != lurvik::Status::Ok) std::fprintf(stderr, "consumer: %s\n", reader.error().c_str());
    check(status == lurvik::Status::Ok, "ArchiveReader::extract");
    check(handler.sinks[0].bytes == first && handler.sinks[1].bytes == second,
          "C++ extraction gives the bytes back");
}
}  // namespace

int main() {
    Dl_info info;
    // dladdr returns 0 when no loaded object contains the address. The line is then left out,
    // without counting as a failure.
    if (dladdr(reinterpret_cast<void*>(&lurvik_version_string), &info) && info.dli_fname)
        std::printf("library: %s\n", info.dli_fname);

    const std::string expected = std::to_string(LURVIK_VERSION_MAJOR) + "." +
                                 std::to_string(LURVIK_VERSION_MINOR) + "." +
                                 std::to_string(LURVIK_VERSION_PATCH);
    // The right side is a std::string, so this compares the text and not two pointers.
    check(lurvik_version_string() == expected, "lurvik_version_string matches the header");
    check(lurvik_version_number() == LURVIK_VERSION_NUMBER, "lurvik_version_number matches the header");
    check(lurvik_memory_needed(1) > 0, "lurvik_memory_needed(1) > 0");
    // Level 10 is outside the accepted range: its memory figure is 0, and below, asking for a
    // writer of that level gives null.
    check(lurvik_memory_needed(10) == 0, "lurvik_memory_needed(10) == 0");
    check(lurvik::memoryNeeded(1) == lurvik_memory_needed(1), "both interfaces give one memory figure");
    check(lurvik_writer_new(10) == nullptr, "no writer for level 10");
    check(!lurvik::storableName("../outside") && lurvik::storableName("inside/name"), "storableName");
    // The cast matches %llu whatever integer type the function returns.
    std::printf("lurvik %s, level 1 needs %llu bytes\n", lurvik_version_string(),
                static_cast<unsigned long long>(lurvik_memory_needed(1)));

    roundTripThroughC();
    roundTripThroughCpp();
    if (failures) {
        std::fprintf(stderr, "consumer: %d check(s) failed\n", failures);
        return 1;
    }
    std::printf("consumer: every check held\n");
    return 0;
}
