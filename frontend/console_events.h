// ConsoleEvents: what a run reports, printed as the program always has: the per-file line of a
// compressed file, the progress counter, the image notes and the failed-transform note; and, on a
// terminal, a live progress display.
//
// The backspace counter goes to standard output only when it is a terminal. When standard error
// is a terminal, the live display (percent of the run, speed, time left) takes its place: it is
// drawn on standard error right after the text of the current line, with the cursor put back, and
// erased before anything else is printed. Nothing of either reaches a pipe or a file.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "lurvik/lurvik.hpp"

class ConsoleEvents : public lurvik::EventSink {
public:
    // Creating: paths[k] is the path entry k is read from; archiveName names the archive.
    // Extracting or testing: paths is null.
    ConsoleEvents(const std::vector<const char*>* paths, const char* archiveName);
    bool onEvent(const lurvik::Event& e) override;
    // Erases the live display, if it is drawn; call before printing anything.
    void erase();

private:
    void showProgress(int64_t i);
    void draw(const lurvik::Event& e);

    const std::vector<const char*>* paths_;  // null when extracting
    const char* archiveName_;
    bool counter_;  // the backspace counter on standard output
    bool live_;     // the live display on standard error
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_, lastDraw_;
};

// The console events of the current run, so that other printers can erase the live display first
// (null between runs).
ConsoleEvents* currentConsole();
void setCurrentConsole(ConsoleEvents* console);
