// ExtractFiles: where each entry of an archive goes on disk. A new file is created (with the
// folders on its path); an existing regular file is only compared, never changed; a name that
// would lead outside the output folder, that holds a character no header can carry, that names no
// file, that meets a symbolic link or something other than a regular file on its way, or whose
// file cannot be created, is decoded and skipped.
//
// The output folder is opened once, by the name the user gave (a link there is followed); below
// it every component of a stored name is opened relative to its parent without following links.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/array.h"
#include "lurvik/lurvik.hpp"

class ExtractFiles : public lurvik::EntryHandler {
public:
    // outputDir ends in "/" (or is empty); its buffers are counted in stats.
    ExtractFiles(const char* outputDir, MemoryStats* stats);
    ~ExtractFiles() override;
    ExtractFiles(const ExtractFiles&) = delete;
    ExtractFiles& operator=(const ExtractFiles&) = delete;

    lurvik::ByteSink* begin(size_t index, const lurvik::EntryInfo& entry) override;
    void end(size_t index) override;
    // After a run that stopped inside an entry (end() never came): a file being written holds
    // only part of its entry and is removed; a file being compared is closed, untouched. Nothing
    // is printed. Does nothing between entries.
    void abandon();

    // Every entry was written or found identical.
    bool allDone() const { return allDone_; }

    class Sink;

private:
    // The output folder, opened (and created with the folders on its path) at its first use;
    // -1 after reporting why it cannot be.
    int outputFolder();
    // The folder that holds the current entry's file, reached from the output folder; the file's
    // own name is left in leaf_. -1 after reporting why the entry is skipped.
    int walkToParent();
    // The sink of the current entry's file (compared or created in parent_), or null after
    // reporting why it is skipped.
    lurvik::ByteSink* openLeaf(long size);
    lurvik::ByteSink* skip(long size);
    void closeParent();

    const char* outputDir_;
    int64_t folderEnd_;  // outputDir_ up to here names the output folder; stored names follow
    MemoryStats* stats_;
    int folder_ = -1;  // the output folder, once opened
    int parent_ = -1;  // the current entry's folder, when it is not folder_
    std::unique_ptr<String> path_;   // outputDir_ and the stored name of the current entry
    std::unique_ptr<String> leaf_;   // the last component of the current entry's name
    std::string shown_;              // path_ as the console shows it
    std::unique_ptr<Sink> sink_;
    bool skipping_ = false;
    bool allDone_ = true;
};
