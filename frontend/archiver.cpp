// runArchiver: parses the command line, creates an archive from the named inputs or extracts and
// compares the files of an existing one through the library, and prints the closing statistics.
#include "frontend/archiver.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/memory_account.h"
#include "core/array.h"
#include "core/memory_stats.h"
#include "core/quit.h"
#include "frontend/command_line.h"
#include "frontend/console_events.h"
#include "frontend/extract_files.h"
#include "frontend/input_enumeration.h"
#include "frontend/system_error.h"
#include "frontend/text_lines.h"
#include "frontend/usage_text.h"
#include "lurvik/lurvik.hpp"

namespace {
// The truncation of the archive was reported; the run ends with status 1.
struct ArchiveTruncatedReported {};

// What one run holds between its steps; its buffers are counted in stats, with the library's.
struct Run {
    explicit Run(MemoryStats* s) : stats(s), archiveName(s) {}
    MemoryStats* stats;
    int32_t level = 5;
    String archiveName;
    FILE* archive = nullptr;
    bool creating = false;            // an archive of this run is being written
    bool allDone = true;              // every input was found and stored, every file extracted or identical
    int64_t startTime = processClockMs();
};

void printStatistics(const Run& run) {
    std::printf("Time %1.2f sec, used %" PRId64 " bytes of memory\n",
                static_cast<double>(processClockMs() - run.startTime) * 0.001, run.stats->peak);
}

// Ends a create run through quit after reporting the archive's system error.
[[noreturn]] void archiveWriteFailed(Run& run, int error) {
    std::printf("\n");
    reportSystemError(run.archiveName.c_str(), error);
    quit(nullptr);
}

// Writes the archive's bytes to its file, keeping the errno of a failed write.
class FileSink : public lurvik::ByteSink {
public:
    explicit FileSink(FILE* f) : file_(f) {}
    bool write(const void* data, size_t size) override {
        if (std::fwrite(data, 1, size, file_) == size && std::fflush(file_) == 0) return true;
        error = errno ? errno : EIO;
        return false;
    }
    int error = 0;

private:
    FILE* file_;
};

// The sizes as recorded and the input paths, read back from the file list: fileList holds one
// line "size\tname\r\n" per file, inputPaths one path and LF per file.
void readBackEntries(Run& run, const String& fileList, String& inputPaths, int32_t files, String& line,
                     Array<char*, 0>& fileNames, Array<int64_t, 0>& fileSizes) {
    std::string header = "lurvik -" + std::to_string(run.level) + "\r\n";
    const char* pos = header.c_str();
    readLine(pos, line);
    pos = fileList.c_str();
    char* path = inputPaths.c_str();
    for (int32_t k = 0; k < files; ++k) {
        const char* text = readLine(pos, line);
        fileSizes[k] = text ? std::strtol(text, nullptr, 10) : 0;
        fileNames[k] = path;
        char* end = std::strchr(path, '\n');
        *end = 0;
        path = end + 1;
    }
}

void createArchive(Run& run, int firstInput, int argc, char** argv) {
    String fileList(run.stats), inputPaths(run.stats);
    int32_t files = 0;
    const bool onlyArgument = argc - firstInput == 1;
    for (int i = firstInput; i < argc; ++i) {
        String path(run.stats);
        normaliseArgument(argv[i], path);
        const int32_t n = enumerateInput(fileList, inputPaths, path.c_str(), prefixLength(path.c_str()));
        if (n == 0 && (i > firstInput || onlyArgument)) {
            std::printf("%s: not found, skipping...\n", path.c_str());
            run.allDone = false;
        }
        files += n;
    }
    if (unstorableNames > 0) run.allDone = false;
    if (files < 1) quit("Nothing to compress\n");

    run.archive = std::fopen(run.archiveName.c_str(), "wb+");
    if (!run.archive) {
        reportSystemError(run.archiveName.c_str());
        quit(nullptr);
    }
    run.creating = true;

    String headerText(run.stats), line(run.stats);
    Array<char*, 0> fileNames(run.stats, 1);
    Array<int64_t, 0> fileSizes(run.stats, 1);
    fileNames.resize(files);
    fileSizes.resize(files);
    readBackEntries(run, fileList, inputPaths, files, line, fileNames, fileSizes);

    // The stored names, from the file list's lines ("size\tname\r\n").
    lurvik::ArchiveWriter writer(run.level);
    countMemoryIn(writer, *run.stats);
    std::vector<std::unique_ptr<lurvik::FileSource>> sources;
    std::vector<const char*> paths;
    const char* p = fileList.c_str();
    int64_t totalSize = 0;
    for (int32_t k = 0; k < files; ++k) {
        const char* name = std::strchr(p, '\t') + 1;
        const char* end = std::strstr(name, "\r\n");
        sources.emplace_back(new lurvik::FileSource(fileNames[k]));
        paths.push_back(fileNames[k]);
        if (writer.add(std::string(name, end), fileSizes[k], *sources.back()) != lurvik::Status::Ok) {
            std::printf("%s\n", writer.error().c_str());
            quit(nullptr);
        }
        totalSize += fileSizes[k];
        p = end + 2;
    }

    FileSink sink(run.archive);
    ConsoleEvents events(&paths, run.archiveName.c_str());
    const lurvik::Status status = writer.write(sink, &events);
    switch (status) {
        case lurvik::Status::Ok: break;
        case lurvik::Status::ReadFailed: {
            const lurvik::FileSource& source = *sources[writer.failedEntry()];
            if (source.systemError() != 0) {
                reportSystemError(source.path().c_str(), source.systemError());
                quit(nullptr);
            }
            quit(writer.error().c_str());
        }
        case lurvik::Status::WriteFailed:
            if (writer.systemError() != 0) {
                reportSystemError(writer.error().c_str(), writer.systemError());
                quit(nullptr);
            }
            archiveWriteFailed(run, sink.error);
        case lurvik::Status::OutOfMemory: quit("Out of memory");
        default: quit(writer.error().c_str());
    }
    if (writer.shortEntries() > 0) run.allDone = false;
    if (std::fflush(run.archive) != 0 || std::ferror(run.archive)) archiveWriteFailed(run, errno);
    std::printf("%ld -> %ld\n", static_cast<long>(totalSize), static_cast<long>(writer.archiveBytes()));
    FILE* archive = run.archive;
    run.archive = nullptr;
    if (std::fclose(archive) != 0) archiveWriteFailed(run, errno);
    run.creating = false;
}

void extractArchive(Run& run, const char* outputArgument) {
    lurvik::FileSource archive(run.archiveName.c_str());
    if (!archive.open()) {
        reportSystemError(run.archiveName.c_str(), archive.systemError());
        quit(nullptr);
    }
    const char* archiveName = run.archiveName.c_str();
    lurvik::ArchiveReader reader;
    countMemoryIn(reader, *run.stats);
    const lurvik::Status opened = reader.open(archive, 0);
    if (opened == lurvik::Status::NotAnArchive) {
        std::printf("%s: not a %s file\n", archiveName, "lurvik");
        quit(nullptr);
    }
    std::printf("Extracting %d file(s) from %s -%d\n", static_cast<int>(reader.lineCount()), archiveName,
                reader.level());
    if (opened == lurvik::Status::DamagedHeader || opened == lurvik::Status::ReadFailed) {
        std::printf("%s: header corrupted at %ld\n", archiveName, static_cast<long>(reader.headerErrorOffset()));
        quit(nullptr);
    }
    if (opened == lurvik::Status::Truncated) {
        std::printf("%s: archive is truncated inside its header, the files it lists are missing\n", archiveName);
        quit(nullptr);
    }
    if (opened != lurvik::Status::Ok) quit(reader.error().c_str());

    String outputDir(run.stats);
    if (outputArgument)
        outputDir.append(outputArgument);
    else
        defaultOutputDir(archiveName, outputDir);
    finishOutputDir(outputDir);

    ExtractFiles files(outputDir.c_str(), run.stats);
    ConsoleEvents events(nullptr, archiveName);
    const lurvik::Status status = reader.extract(files, &events);
    files.abandon();
    if (!files.allDone()) run.allDone = false;
    switch (status) {
        case lurvik::Status::Ok: break;
        case lurvik::Status::StreamMismatch:
            if (reader.level() == 0 && reader.trailingBytes() > 0)
                std::printf("%s: %" PRId64 " bytes follow the end of the coded stream\n", archiveName,
                            reader.trailingBytes());
            else
                std::printf("%s: the archive does not end where its coded stream does, the last file may be damaged\n",
                            archiveName);
            run.allDone = false;
            break;
        case lurvik::Status::Truncated: {
            const size_t k = reader.failedEntry();
            const char* name = k < reader.entries().size() ? reader.entries()[k].name.c_str() : "";
            std::printf("\n%s: archive is truncated, the files from %s on are damaged\n", archiveName, name);
            throw ArchiveTruncatedReported{};
        }
        case lurvik::Status::OutOfMemory: quit("Out of memory");
        case lurvik::Status::ReadFailed:
            reportSystemError(archiveName, archive.systemError());
            quit(nullptr);
        default: quit(reader.error().c_str());
    }
}
}  // namespace

int runArchiver(int argc, char** argv) {
    bool pauseAtEnd = argc <= 2;
    int status = ExitSuccess;
    MemoryStats stats;
    Run run(&stats);
    try {
        int first = 1;
        bool extracting = false;
        if (argc > 1 && argv[1][0] == '-' && std::strlen(argv[1]) == 2) {
            const char option = argv[1][1];
            if (option >= '0' && option <= '9') {
                run.level = option - '0';
            } else if (option == 'd') {
                extracting = true;
            } else {
                status = ExitUsage;
                quit("Valid options are -0 through -9 or -d\n");
            }
            ++first;
            pauseAtEnd = false;
        }
        if (first >= argc) {
            printUsage();
            status = ExitUsage;
            quit(nullptr);
        }
        const char* name = argv[first];
        run.archiveName.append(name);
        if (hasArchiveSuffix(name) || extracting) {
            extractArchive(run, first + 1 < argc ? argv[first + 1] : nullptr);
        } else {
            run.archiveName.append(".lurvik");
            createArchive(run, first, argc, argv);
        }
        printStatistics(run);
        if (!run.allDone) status = ExitFailure;
    } catch (const Quit& q) {
        if (q.message) std::printf("%s\n", q.message);
        if (status == ExitSuccess) status = ExitFailure;
        if (run.creating) {
            // The header promises files the stream does not hold: remove the archive.
            if (run.archive) std::fclose(run.archive);
            run.archive = nullptr;
            if (std::remove(run.archiveName.c_str()) == 0)
                std::printf("Removed the incomplete archive %s\n", run.archiveName.c_str());
        }
    } catch (const ArchiveTruncatedReported&) {
        status = ExitFailure;
    }
    if (pauseAtEnd) {
        std::printf("\nClose this window or press ENTER to continue...\n");
        std::fflush(stdout);
        std::getchar();
    }
    std::fflush(stdout);
    return status;
}
