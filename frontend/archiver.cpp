// runArchiver: parses the command line, creates an archive from the named inputs or extracts and
// compares the files of an existing one through the library, and prints the closing statistics.
#include "frontend/archiver.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "frontend/display_name.h"
#include "frontend/extract_files.h"
#include "frontend/input_enumeration.h"
#include "frontend/interrupt_cleanup.h"
#include "frontend/system_error.h"
#include "frontend/text_lines.h"
#include "frontend/thread_choice.h"
#include "frontend/usage_text.h"
#include "lurvik/lurvik.h"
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
    std::string tempName;             // creating: the name the archive is written under until complete
    FILE* archive = nullptr;
    bool creating = false;            // an archive of this run is being written
    // -f: go on when the level needs more memory than there is, and take the threads of -T even
    // where the processors are busy.
    bool force = false;
    int threads = 0;                  // -T: threads (0: chosen when creating starts; one for extracting)
    bool allDone = true;              // every input was found and stored, every file extracted or identical
    int64_t startTime = processClockMs();
    int64_t startElapsed = elapsedClockMs();
};

// The time is the processor time of the run; a run on several threads takes the wall clock's
// instead (the processor time would add up the time of every thread).
void printStatistics(const Run& run) {
    const int64_t ms = run.threads > 1 ? elapsedClockMs() - run.startElapsed : processClockMs() - run.startTime;
    std::printf("Time %1.2f sec, used %" PRId64 " bytes of memory\n", static_cast<double>(ms) * 0.001,
                run.stats->peak.load());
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

// The memory the process may use: the physical memory, or a lower limit set on the process or its
// control group.
uint64_t availableMemory() {
    uint64_t bytes = UINT64_MAX;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) bytes = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit;
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < bytes)
            bytes = static_cast<uint64_t>(limit.rlim_cur);
    }
    if (FILE* f = std::fopen("/sys/fs/cgroup/memory.max", "r")) {
        unsigned long long max = 0;
        if (std::fscanf(f, "%llu", &max) == 1 && max > 0 && max < bytes) bytes = max;
        std::fclose(f);
    }
    return bytes;
}

[[noreturn]] void reportMemoryShort(int32_t level, uint64_t needed, uint64_t available) {
    std::printf("Level %d needs %" PRIu64 " MB of memory, more than the %" PRIu64
                " MB available; -f goes on all the same\n",
                level, needed >> 20, available >> 20);
    quit(nullptr);
}

// Stops the run when the level needs more memory than the process may have, unless forced.
void checkMemory(const Run& run, int32_t level) {
    const uint64_t needed = lurvik::memoryNeeded(level), available = availableMemory();
    if (run.force || needed <= available) return;
    reportMemoryShort(level, needed, available);
}

// The same for creating, with the run's threads: when the threads' share of the memory is not
// there, the run takes one thread (the archive is the same).
void checkMemoryToCreate(Run& run) {
    const uint64_t available = availableMemory();
    if (run.force || lurvik::memoryNeededToCreate(run.level, run.threads) <= available) return;
    run.threads = 1;
    checkMemory(run, run.level);
}

// The threads for extracting or testing: one unless -T asked for more, and then no more than the
// processors free now unless forced (the threads meet at every bit: one that waits for a
// processor stalls them all), only where their processors answer each other quickly
// (placeExtractionThreads), and one when the threads' share of the memory is not there.
void chooseThreadsToExtract(Run& run, int32_t level) {
    if (run.threads < 1) run.threads = 1;
    if (run.threads > 1) {
        if (!run.force) run.threads = threadsForFree(run.threads, freeProcessors());
        run.threads = placeExtractionThreads(run.threads, level);
    }
    if (run.threads > 1 && !run.force && lurvik::memoryNeededToExtract(level, run.threads) > availableMemory())
        run.threads = 1;
    checkMemory(run, level);
}

// Gives the reader its threads (chooseThreadsToExtract) and those that fill its tables ahead.
void setThreadsToExtract(Run& run, lurvik::ArchiveReader& reader) {
    const int asked = run.threads;  // 0: not asked
    chooseThreadsToExtract(run, reader.level());
    reader.setThreads(run.threads);
    reader.setFillThreads(fillThreads(asked));
}

// Opens a new file beside the archive for it to be written under until it is complete, with the
// permissions a new file gets.
FILE* openTemporaryArchive(Run& run) {
    std::string name = std::string(run.archiveName.c_str()) + ".tmp.XXXXXX";
    // No signal between the file's creation and its registration for removal.
    sigset_t held, old;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &old);
    const int fd = mkstemp(&name[0]);
    if (fd >= 0) setPartialOutput(name.c_str());
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0) return nullptr;
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    run.tempName = name;
    FILE* f = fdopen(fd, "wb+");
    if (!f) {
        close(fd);
        unlink(name.c_str());
        clearPartialOutput();
    }
    return f;
}

void createArchive(Run& run, int firstInput, int argc, char** argv) {
    String fileList(run.stats), inputPaths(run.stats);
    int32_t files = 0;
    const bool onlyArgument = argc - firstInput == 1;
    for (int i = firstInput; i < argc; ++i) {
        String path(run.stats);
        normaliseArgument(argv[i], path);
        const int32_t skippedBefore = skippedInputs;
        const int32_t n = enumerateInput(fileList, inputPaths, path.c_str(), prefixLength(path.c_str()));
        if (n == 0 && skippedInputs == skippedBefore && (i > firstInput || onlyArgument)) {
            std::printf("%s: not found, skipping...\n", displayName(path.c_str()).c_str());
            run.allDone = false;
        }
        files += n;
    }
    if (skippedInputs > 0) run.allDone = false;
    if (files < 1) quit("Nothing to compress\n");

    String headerText(run.stats), line(run.stats);
    Array<char*, 0> fileNames(run.stats, 1);
    Array<int64_t, 0> fileSizes(run.stats, 1);
    fileNames.resize(files);
    fileSizes.resize(files);
    readBackEntries(run, fileList, inputPaths, files, line, fileNames, fileSizes);

    int64_t bytes = 0;
    for (int32_t k = 0; k < files; ++k) bytes += fileSizes[k];
    const bool threadsAsked = run.threads >= 1;
    // Asked for, the threads are no more than the processors free now, unless forced.
    if (run.threads > 1 && run.level >= 1 && !run.force)
        run.threads = threadsForFree(run.threads, freeProcessors());
    if (run.level >= 1 && run.level <= 3) {
        run.threads = placeFastLevelThreads(run.threads, bytes, 3);
    } else if (run.threads == 0) {
        run.threads = defaultThreads(run.level);
        // Images and JPEG scan data are coded by one model of their own: groups of models would
        // give the other threads nothing to do (one thread was 1.5 to 2 times faster than they).
        // So they run as the fast levels do, the models on a second thread when two processors
        // answer each other quickly.
        if (run.threads > 1 && mostlyImages(fileNames.data(), fileSizes.data(), files))
            run.threads = placeFastLevelThreads(0, bytes, 2);
    }
    checkMemoryToCreate(run);

    run.archive = openTemporaryArchive(run);
    if (!run.archive) {
        reportSystemError(run.archiveName.c_str());
        quit(nullptr);
    }
    run.creating = true;

    // The stored names, from the file list's lines ("size\tname\r\n").
    lurvik::ArchiveWriter writer(run.level);
    writer.setThreads(run.threads);
    // Where the models run on one thread, these back the pages of the tables ahead.
    writer.setFillThreads(fillThreads(threadsAsked ? run.threads : 0));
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
    setCurrentConsole(&events);
    const lurvik::Status status = writer.write(sink, &events);
    setCurrentConsole(nullptr);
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
    // Complete: it takes the archive's name (and replaces an archive of that name only now).
    if (std::rename(run.tempName.c_str(), run.archiveName.c_str()) != 0) {
        reportSystemError(run.archiveName.c_str());
        quit(nullptr);
    }
    clearPartialOutput();
    run.creating = false;
}

void extractArchive(Run& run, const char* outputArgument) {
    lurvik::FileSource archive(run.archiveName.c_str());
    if (!archive.open()) {
        reportSystemError(run.archiveName.c_str(), archive.systemError());
        quit(nullptr);
    }
    const char* archiveName = run.archiveName.c_str();
    const std::string shownName = displayName(archiveName);
    const char* shown = shownName.c_str();
    lurvik::ArchiveReader reader;
    countMemoryIn(reader, *run.stats);
    const lurvik::Status opened = reader.open(archive, 0);
    if (opened == lurvik::Status::NotAnArchive) {
        std::printf("%s: not a %s file\n", shown, "lurvik");
        quit(nullptr);
    }
    std::printf("Extracting %d file(s) from %s -%d\n", static_cast<int>(reader.lineCount()), shown,
                reader.level());
    if (opened == lurvik::Status::DamagedHeader || opened == lurvik::Status::ReadFailed) {
        std::printf("%s: header corrupted at %ld\n", shown, static_cast<long>(reader.headerErrorOffset()));
        quit(nullptr);
    }
    if (opened == lurvik::Status::Truncated) {
        std::printf("%s: archive is truncated inside its header, the files it lists are missing\n", shown);
        quit(nullptr);
    }
    if (opened != lurvik::Status::Ok) quit(reader.error().c_str());
    setThreadsToExtract(run, reader);

    String outputDir(run.stats);
    if (outputArgument)
        outputDir.append(outputArgument);
    else
        defaultOutputDir(archiveName, outputDir);
    finishOutputDir(outputDir);

    ExtractFiles files(outputDir.c_str(), run.stats);
    ConsoleEvents events(nullptr, archiveName);
    setCurrentConsole(&events);
    const lurvik::Status status = reader.extract(files, &events);
    setCurrentConsole(nullptr);
    files.abandon();
    if (!files.allDone()) run.allDone = false;
    switch (status) {
        case lurvik::Status::Ok: break;
        case lurvik::Status::StreamMismatch:
            if (reader.level() == 0 && reader.trailingBytes() > 0)
                std::printf("%s: %" PRId64 " bytes follow the end of the coded stream\n", shown,
                            reader.trailingBytes());
            else
                std::printf("%s: the archive does not end where its coded stream does, the last file may be damaged\n",
                            shown);
            run.allDone = false;
            break;
        case lurvik::Status::Truncated: {
            const size_t k = reader.failedEntry();
            const char* name = k < reader.entries().size() ? reader.entries()[k].name.c_str() : "";
            std::printf("\n%s: archive is truncated, the files from %s on are damaged\n", shown,
                        displayName(name).c_str());
            throw ArchiveTruncatedReported{};
        }
        case lurvik::Status::OutOfMemory: quit("Out of memory");
        case lurvik::Status::ReadFailed:
            reportSystemError(archiveName, archive.systemError());
            quit(nullptr);
        default: quit(reader.error().c_str());
    }
}

// Opens an archive for listing or testing: the reader with its header read, or quit.
void openForReading(Run& run, lurvik::FileSource& archive, lurvik::ArchiveReader& reader) {
    const char* archiveName = run.archiveName.c_str();
    if (!archive.open()) {
        reportSystemError(archiveName, archive.systemError());
        quit(nullptr);
    }
    countMemoryIn(reader, *run.stats);
    const lurvik::Status opened = reader.open(archive, 0);
    if (opened == lurvik::Status::NotAnArchive) {
        std::printf("%s: not a %s file\n", displayName(archiveName).c_str(), "lurvik");
        quit(nullptr);
    }
    if (opened == lurvik::Status::DamagedHeader || opened == lurvik::Status::ReadFailed) {
        std::printf("%s: header corrupted at %ld\n", displayName(archiveName).c_str(),
                    static_cast<long>(reader.headerErrorOffset()));
        quit(nullptr);
    }
    if (opened == lurvik::Status::Truncated) {
        std::printf("%s: archive is truncated inside its header, the files it lists are missing\n",
                    displayName(archiveName).c_str());
        quit(nullptr);
    }
    if (opened != lurvik::Status::Ok) quit(reader.error().c_str());
}

// -l: the header alone; nothing is decoded.
void listArchive(Run& run) {
    lurvik::FileSource archive(run.archiveName.c_str());
    lurvik::ArchiveReader reader;
    openForReading(run, archive, reader);
    std::printf("%s: level %d, %d file(s)\n", displayName(run.archiveName.c_str()).c_str(), reader.level(),
                static_cast<int>(reader.entries().size()));
    for (const lurvik::EntryInfo& e : reader.entries())
        std::printf("%12" PRId64 "  %s\n", e.size, displayName(e.name.c_str()).c_str());
    std::printf("%12" PRId64 "  total\n", reader.totalSize());
    std::printf("Extraction needs %" PRIu64 " bytes of memory\n", lurvik::memoryNeeded(reader.level()));
}

// -t: every entry decoded, nothing written; the damage the stream shows is reported.
class TestedFiles : public lurvik::EntryHandler {
public:
    lurvik::ByteSink* begin(size_t, const lurvik::EntryInfo& e) override {
        std::printf("%s %ld -> ", displayName(e.name.c_str()).c_str(), static_cast<long>(e.size));
        return nullptr;
    }
    void end(size_t) override { std::printf("decoded     \n"); }
};

void testArchive(Run& run) {
    lurvik::FileSource archive(run.archiveName.c_str());
    lurvik::ArchiveReader reader;
    openForReading(run, archive, reader);
    const char* archiveName = run.archiveName.c_str();
    std::printf("Testing %d file(s) from %s -%d\n", static_cast<int>(reader.entries().size()),
                displayName(archiveName).c_str(), reader.level());
    setThreadsToExtract(run, reader);
    TestedFiles files;
    ConsoleEvents events(nullptr, archiveName);
    setCurrentConsole(&events);
    const lurvik::Status status = reader.extract(files, &events);
    setCurrentConsole(nullptr);
    switch (status) {
        case lurvik::Status::Ok:
            std::printf("%s: no damage found\n", displayName(archiveName).c_str());
            break;
        case lurvik::Status::StreamMismatch:
            if (reader.level() == 0 && reader.trailingBytes() > 0)
                std::printf("%s: %" PRId64 " bytes follow the end of the coded stream\n",
                            displayName(archiveName).c_str(), reader.trailingBytes());
            else
                std::printf("%s: the archive does not end where its coded stream does, the last file may be damaged\n",
                            displayName(archiveName).c_str());
            run.allDone = false;
            break;
        case lurvik::Status::Truncated: {
            const size_t k = reader.failedEntry();
            const char* name = k < reader.entries().size() ? reader.entries()[k].name.c_str() : "";
            std::printf("\n%s: archive is truncated, the files from %s on are damaged\n",
                        displayName(archiveName).c_str(), displayName(name).c_str());
            run.allDone = false;
            break;
        }
        case lurvik::Status::OutOfMemory: quit("Out of memory");
        case lurvik::Status::ReadFailed:
            reportSystemError(archiveName, archive.systemError());
            quit(nullptr);
        default: quit(reader.error().c_str());
    }
}

enum class Mode { Default, Extract, List, Test };

// "-T N" or "-TN": a thread count of 1 or more.
bool parseThreads(const char* text, int& threads) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || n < 1 || n > 1024) return false;
    threads = static_cast<int>(n);
    return true;
}
}  // namespace

int runArchiver(int argc, char** argv) {
    installInterruptCleanup();
    // The pause keeps a console window open after a run started by dropping a file on the
    // program; a script or a pipe must never wait for it.
    bool pauseAtEnd = argc <= 2 && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    int status = ExitSuccess;
    MemoryStats stats;
    Run run(&stats);
    try {
        // Every word before the first name that starts with "-" is an option; "--" ends them.
        int first = 1;
        Mode mode = Mode::Default;
        int threads = 0;  // 0: as many as pay, on the cores this process may use
        for (; first < argc && argv[first][0] == '-'; ++first) {
            const char* a = argv[first];
            pauseAtEnd = false;
            if (std::strcmp(a, "--") == 0) {
                ++first;
                break;
            }
            if (a[1] >= '0' && a[1] <= '9' && a[2] == 0) {
                run.level = a[1] - '0';
            } else if (std::strcmp(a, "-d") == 0) {
                mode = Mode::Extract;
            } else if (std::strcmp(a, "-l") == 0 || std::strcmp(a, "--list") == 0) {
                mode = Mode::List;
            } else if (std::strcmp(a, "-t") == 0 || std::strcmp(a, "--test") == 0) {
                mode = Mode::Test;
            } else if (std::strcmp(a, "-f") == 0 || std::strcmp(a, "--force") == 0) {
                run.force = true;
            } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
                printUsage();
                printAddedOptions();
                std::fflush(stdout);
                return ExitSuccess;
            } else if (std::strcmp(a, "--version") == 0) {
                std::printf("lurvik %s\n", lurvik_version_string());
                std::fflush(stdout);
                return ExitSuccess;
            } else if (std::strcmp(a, "-T") == 0 && first + 1 < argc && parseThreads(argv[first + 1], threads)) {
                ++first;
            } else if (std::strncmp(a, "-T", 2) == 0 && a[2] != 0 && parseThreads(a + 2, threads)) {
            } else {
                status = ExitUsage;
                std::printf("Valid options are -0 through -9 or -d\n");
                quit("Try 'lurvik --help' for the other options.");
            }
        }
        run.threads = threads;
        if (first >= argc) {
            printUsage();
            status = ExitUsage;
            quit(nullptr);
        }
        const char* name = argv[first];
        if (mode == Mode::List || mode == Mode::Test) {
            run.archiveName.append(name);
            if (mode == Mode::List) {
                listArchive(run);
            } else {
                testArchive(run);
                printStatistics(run);
            }
        } else if (hasArchiveSuffix(name) || mode == Mode::Extract) {
            run.archiveName.append(name);
            extractArchive(run, first + 1 < argc ? argv[first + 1] : nullptr);
            printStatistics(run);
        } else {
            // "docs/" names the archive docs.lurvik, beside the folder, not inside it.
            std::string base = name;
            while (base.size() > 1 && base.back() == '/') base.pop_back();
            run.archiveName.append(base.c_str());
            run.archiveName.append(".lurvik");
            createArchive(run, first, argc, argv);
            printStatistics(run);
        }
        if (!run.allDone) status = ExitFailure;
    } catch (const Quit& q) {
        if (q.message) std::printf("%s\n", q.message);
        if (status == ExitSuccess) status = ExitFailure;
        if (run.creating) {
            // The header promises files the stream does not hold: remove the incomplete archive. An
            // archive of the same name from before is still there, unchanged.
            if (run.archive) std::fclose(run.archive);
            run.archive = nullptr;
            if (std::remove(run.tempName.c_str()) == 0) {
                struct stat st;
                const std::string shown = displayName(run.archiveName.c_str());
                if (stat(run.archiveName.c_str(), &st) == 0)
                    std::printf("Removed the incomplete archive; %s is as it was before\n", shown.c_str());
                else
                    std::printf("Removed the incomplete archive %s\n", shown.c_str());
            }
            clearPartialOutput();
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
