// ExtractFiles: where each entry of an archive goes on disk. A new file is created (with the
// folders on its path); an existing file is only compared, never changed; a name that would lead
// outside the output folder, or a file that cannot be created, is decoded and skipped.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/array.h"
#include "lurvik/lurvik.hpp"

class ExtractFiles : public lurvik::EntryHandler {
public:
    // outputDir ends in "/" (or is empty); its buffers are counted in stats.
    ExtractFiles(const char* outputDir, MemoryStats* stats);
    ~ExtractFiles() override;

    lurvik::ByteSink* begin(size_t index, const lurvik::EntryInfo& entry) override;
    void end(size_t index) override;
    // After a run that stopped inside an entry: closes its file, keeping the bytes so far.
    void abandon();

    // Every entry was written or found identical.
    bool allDone() const { return allDone_; }

    class Sink;

private:
    const char* outputDir_;
    MemoryStats* stats_;
    std::unique_ptr<String> path_;  // of the current entry
    std::unique_ptr<Sink> sink_;
    bool skipping_ = false;
    bool allDone_ = true;
};
