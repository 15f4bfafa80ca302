// runArchiver: parses the command line, creates an archive from the named inputs or extracts and
// compares the files of an existing one, and prints the closing statistics.
#include "frontend/archiver.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/arithmetic_coder.h"
#include "core/array.h"
#include "core/memory_stats.h"
#include "core/quit.h"
#include "core/shared_state.h"
#include "frontend/archive_header.h"
#include "frontend/command_line.h"
#include "frontend/file_coding.h"
#include "frontend/input_enumeration.h"
#include "frontend/system_error.h"
#include "frontend/usage_text.h"
#include "models/bit_predictor.h"

namespace {
// What one run holds between its steps.
struct Run {
    String archiveName;
    FILE* archive = nullptr;
    bool creating = false;              // an archive of this run is being written
    bool allDone = true;                // every input was found and stored, every file extracted or identical
    String headerText;                  // extract: the header read back; holds the stored names
    const char* currentName = nullptr;  // stored name of the file being decoded
    Array<char*, 0> fileNames{1};
    Array<int64_t, 0> fileSizes{1};
};

void printStatistics() {
    std::printf("Time %1.2f sec, used %" PRId64 " bytes of memory\n",
                static_cast<double>(processClockMs() - startTime) * 0.001, peakBytes);
}

// Ends a create run through quit after reporting the archive's system error.
[[noreturn]] void archiveWriteFailed(Run& run, int error) {
    std::printf("\n");
    reportSystemError(run.archiveName.c_str(), error);
    quit(nullptr);
}

void createArchive(Run& run, int firstInput, int argc, char** argv) {
    String fileList, inputPaths;
    int32_t files = 0;
    const bool onlyArgument = argc - firstInput == 1;
    for (int i = firstInput; i < argc; ++i) {
        String path;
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
    if (!writeArchiveHeader(run.archive, fileList)) archiveWriteFailed(run, errno);
    std::printf("Creating archive %s with %d file(s)...\n", run.archiveName.c_str(), files);
    run.fileNames.resize(files);
    run.fileSizes.resize(files);
    readBackHeader(run.archive, files, inputPaths, run.fileNames, run.fileSizes);

    history.setSize(static_cast<int64_t>(memUnit()) * 8);
    int64_t totalSize = 0;
    for (int32_t k = 0; k < files; ++k) totalSize += run.fileSizes[k];
    const ArchiveStream stream{run.archive, run.archiveName.c_str()};
    {
        ArithmeticCoder coder(0, run.archive, BitPredictor::update);
        for (int32_t k = 0; k < files; ++k)
            if (!compressFile(run.fileNames[k], run.fileSizes[k], coder, stream)) run.allDone = false;
        coder.flush();
    }
    if (std::fflush(run.archive) != 0 || std::ferror(run.archive)) archiveWriteFailed(run, errno);
    std::printf("%ld -> %ld\n", static_cast<long>(totalSize), std::ftell(run.archive));
    FILE* archive = run.archive;
    run.archive = nullptr;
    if (std::fclose(archive) != 0) archiveWriteFailed(run, errno);
    run.creating = false;
}

void extractArchive(Run& run, const char* outputArgument) {
    run.archive = std::fopen(run.archiveName.c_str(), "rb");
    if (!run.archive) {
        reportSystemError(run.archiveName.c_str());
        quit(nullptr);
    }
    const int32_t files =
        readArchiveHeader(run.archive, run.archiveName.c_str(), run.headerText, run.fileNames, run.fileSizes);

    history.setSize(static_cast<int64_t>(memUnit()) * 8);
    String outputDir;
    if (outputArgument)
        outputDir.append(outputArgument);
    else
        defaultOutputDir(run.archiveName.c_str(), outputDir);
    finishOutputDir(outputDir);

    // The coder reads the first bytes of the stream already, on behalf of the first file.
    run.currentName = files > 0 ? run.fileNames[0] : "";
    ArithmeticCoder coder(1, run.archive, BitPredictor::update);
    for (int32_t k = 0; k < files; ++k) {
        run.currentName = run.fileNames[k];
        String path(outputDir.c_str());
        path.append(run.fileNames[k]);
        const bool done = storedNameIsSafe(run.fileNames[k])
                              ? extractFile(path.c_str(), run.fileSizes[k], coder)
                              : skipFile(path.c_str(), run.fileSizes[k], coder);
        if (!done) run.allDone = false;
    }
    // A complete stream ends where the archive does. Bytes appended to an archive of a level above
    // 0 are read in place of the fill bytes past its end and can change the last bits decoded.
    int64_t extra = 0;
    while (std::getc(run.archive) != EOF) ++extra;
    if (level == 0 && extra > 0) {
        std::printf("%s: %" PRId64 " bytes follow the end of the coded stream\n", run.archiveName.c_str(), extra);
        run.allDone = false;
    } else if (extra > 0 || !coder.endedWithStream()) {
        std::printf("%s: the archive does not end where its coded stream does, the last file may be damaged\n",
                    run.archiveName.c_str());
        run.allDone = false;
    }
    std::fclose(run.archive);
    run.archive = nullptr;
}
}  // namespace

int runArchiver(int argc, char** argv) {
    bool pauseAtEnd = argc <= 2;
    int status = ExitSuccess;
    Run run;
    try {
        int first = 1;
        bool extracting = false;
        if (argc > 1 && argv[1][0] == '-' && std::strlen(argv[1]) == 2) {
            const char option = argv[1][1];
            if (option >= '0' && option <= '9') {
                level = option - '0';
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
        printStatistics();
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
    } catch (const ArchiveTruncated&) {
        std::printf("\n%s: archive is truncated, the files from %s on are damaged\n", run.archiveName.c_str(),
                    run.currentName ? run.currentName : "");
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
