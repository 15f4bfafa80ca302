// The console texts of a run's events, and the live progress display.
#include "frontend/console_events.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "frontend/display_name.h"

namespace {
// Turns the events of a run into console lines and keeps a progress figure beside them. Progress
// events touch only the counter or the live display; other events erase that display first and
// then print to standard output. Both streams may share one terminal, so standard output is
// flushed before standard error moves or clears anything.
ConsoleEvents* current = nullptr;
}

ConsoleEvents* currentConsole() { return current; }
void setCurrentConsole(ConsoleEvents* console) { current = console; }

ConsoleEvents::ConsoleEvents(const std::vector<const char*>* paths, const char* archiveName)
    : paths_(paths), archiveName_(archiveName), start_(std::chrono::steady_clock::now()), lastDraw_(start_) {
    live_ = isatty(STDERR_FILENO) != 0;
    counter_ = !live_ && isatty(STDOUT_FILENO) != 0;
}

void ConsoleEvents::showProgress(int64_t i) {
    // The mask lets through multiples of 16384 only. Twelve backspaces undo the twelve-column
    // number, so the next text overwrites it.
    if (counter_ && i > 0 && (i & 16383) == 0) {
        std::printf("%12" PRId64 "\b\b\b\b\b\b\b\b\b\b\b\b", i);
        std::fflush(stdout);
    }
}

void ConsoleEvents::erase() {
    if (!drawn_) return;
    // Buffered text must reach the terminal first, or the clearing would start at the wrong
    // column.
    std::fflush(stdout);
    std::fputs("\x1b[K", stderr);
    drawn_ = false;
}

void ConsoleEvents::draw(const lurvik::Event& e) {
    const auto now = std::chrono::steady_clock::now();
    // At most four redraws a second; as lastDraw_ starts at start_, the first quarter second shows
    // nothing.
    if (now - lastDraw_ < std::chrono::milliseconds(250)) return;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    if (seconds <= 0 || e.total <= 0) return;
    const double speed = static_cast<double>(e.done) / seconds;
    const int percent = static_cast<int>(100.0 * static_cast<double>(e.done) / static_cast<double>(e.total));
    char text[128];
    // With nothing done yet the speed is 0 and the time left would divide by it. For 100 of 300 MB
    // in 10 seconds the text reads 33%, 10.00 MB/s, 0:20 left.
    if (speed > 0) {
        const int64_t left = static_cast<int64_t>(static_cast<double>(e.total - e.done) / speed);
        std::snprintf(text, sizeof text, " %3d%%  %.2f MB/s  %" PRId64 ":%02" PRId64 " left", percent, speed / 1e6,
                      left / 60, left % 60);
    } else {
        std::snprintf(text, sizeof text, " %3d%%", percent);
    }
    std::fflush(stdout);
    // Saved cursor, the text, the rest of the line cleared, the cursor back where the line goes on.
    std::fprintf(stderr, "\x1b" "7%s\x1b[K\x1b" "8", text);
    drawn_ = true;
}

bool ConsoleEvents::onEvent(const lurvik::Event& e) {
    using Kind = lurvik::Event::Kind;
    // Handled before erase(), so the display stays up between redraws.
    if (e.kind == Kind::Progress) {
        showProgress(e.value);
        if (live_) draw(e);
        return true;
    }
    erase();
    switch (e.kind) {
        case Kind::HeaderWritten:
            std::printf("Creating archive %s with %d file(s)...\n", displayName(archiveName_).c_str(),
                        static_cast<int>(e.value));
            break;
        case Kind::EntryBegin:
            // The line stays open after the arrow until EntryEnd adds its number and the newline;
            // notes in between land on it.
            if (paths_)
                std::printf("%s %ld -> ", displayName((*paths_)[e.entry]).c_str(), static_cast<long>(e.value));
            break;
        case Kind::EntryEnd:
            if (paths_) std::printf("%-12ld\n", static_cast<long>(e.value));
            break;
        case Kind::TransformFailed:
            std::printf("Transform fails at %ld, input=%d decoded=%d, skipping...\n", static_cast<long>(e.value),
                        e.input, e.decoded);
            break;
        case Kind::Image:
            if (e.imageKind == lurvik::Event::ImageKind::Jpeg)
                std::printf("JPEG %dx%d ", e.width, e.height);
            else if (e.imageKind == lurvik::Event::ImageKind::Bmp)
                std::printf("BMP %dx%d ", e.width, e.height);
            else
                std::printf("TIFF %dx%dx%d ", e.width, e.height, e.samples);
            break;
        case Kind::Progress: break;
    }
    // A log written to a file or pipe shows each file as it starts and ends, not at exit.
    if (e.kind != Kind::Image) std::fflush(stdout);
    return true;
}
