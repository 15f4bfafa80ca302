// The files of an extraction: compared, written or skipped, with the console line of each.
#include "frontend/extract_files.h"

#include <cerrno>
#include <cstdio>

#include "frontend/command_line.h"
#include "frontend/input_enumeration.h"
#include "frontend/system_error.h"

// Compares the decoded bytes with an existing file, or writes them to a new one.
class ExtractFiles::Sink : public lurvik::ByteSink {
public:
    Sink(FILE* f, bool comparing) : file(f), comparing(comparing) {}
    bool write(const void* data, size_t size) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        if (comparing) {
            for (size_t k = 0; k < size; ++k, ++position) {
                if (differ) continue;
                const int a = std::getc(file);
                if (a != p[k]) {
                    std::printf("differ at %ld: file=%d archive=%d\n", static_cast<long>(position), a, p[k]);
                    differ = true;
                }
            }
            return true;
        }
        // After a failed write the bytes are still decoded, to stay in step.
        if (error == 0 && std::fwrite(p, 1, size, file) != size) error = errno ? errno : EIO;
        position += static_cast<int64_t>(size);
        return error == 0;
    }

    FILE* file;
    bool comparing;
    bool differ = false;
    int error = 0;
    int64_t position = 0;
};

ExtractFiles::ExtractFiles(const char* outputDir, MemoryStats* stats) : outputDir_(outputDir), stats_(stats) {}

ExtractFiles::~ExtractFiles() { abandon(); }

void ExtractFiles::abandon() {
    if (sink_) std::fclose(sink_->file);
    sink_.reset();
}

lurvik::ByteSink* ExtractFiles::begin(size_t, const lurvik::EntryInfo& entry) {
    path_.reset(new String(stats_, outputDir_));
    path_->append(entry.name.c_str());
    const char* path = path_->c_str();
    const long size = static_cast<long>(entry.size);
    skipping_ = false;
    if (!storedNameIsSafe(entry.name.c_str())) {
        std::printf("Skipping %s %ld -> ", path, size);
        skipping_ = true;
        return nullptr;
    }
    if (FILE* existing = std::fopen(path, "rb")) {
        std::printf("Comparing %s %ld -> ", path, size);
        sink_.reset(new Sink(existing, true));
        return sink_.get();
    }
    // Created exclusively: a name that exists but cannot be read (or a link to a missing file) is
    // not written through either.
    FILE* f = std::fopen(path, "wbx");
    if (!f) {
        // Create the directories on the path, from the outermost in.
        String dirs(stats_, path);
        for (int64_t k = 0; k < dirs.length(); ++k) {
            const char sep = dirs[k];
            if (sep != '/' && sep != '\\') continue;
            dirs[k] = 0;
            if (makeDirectory(dirs.c_str())) std::printf("Created directory %s\n", dirs.c_str());
            dirs[k] = sep;
        }
        f = std::fopen(path, "wbx");
    }
    if (!f) {
        reportSystemError(path);
        std::printf("Skipping %s %ld -> ", path, size);
        skipping_ = true;
        return nullptr;
    }
    std::printf("Extracting %s %ld -> ", path, size);
    sink_.reset(new Sink(f, false));
    return sink_.get();
}

void ExtractFiles::end(size_t) {
    const char* path = path_->c_str();
    if (skipping_) {
        std::printf("not extracted\n");
        allDone_ = false;
    } else if (sink_->comparing) {
        if (sink_->differ) {
            allDone_ = false;
        } else if (std::getc(sink_->file) != EOF) {
            std::printf("file is longer\n");
            allDone_ = false;
        } else {
            std::printf("identical   \n");
        }
        std::fclose(sink_->file);
    } else {
        int error = sink_->error;
        if (std::fclose(sink_->file) != 0 && error == 0) error = errno ? errno : EIO;
        if (error != 0) {
            std::remove(path);
            reportSystemError(path, error);
            std::printf("not extracted\n");
            allDone_ = false;
        } else {
            std::printf("done        \n");
        }
    }
    sink_.reset();
    path_.reset();
}
