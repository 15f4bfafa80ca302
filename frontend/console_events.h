// ConsoleEvents: what a run reports, printed as the program always has: the per-file line of a
// compressed file, the progress counter, the image notes and the failed-transform note.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lurvik/lurvik.hpp"

// Prints the progress number i (when i > 0 and a multiple of 16384) and backs up over it.
void showProgress(int64_t i);

class ConsoleEvents : public lurvik::EventSink {
public:
    // Creating: paths[k] is the path entry k is read from; archiveName names the archive.
    ConsoleEvents(const std::vector<const char*>* paths, const char* archiveName)
        : paths_(paths), archiveName_(archiveName) {}
    bool onEvent(const lurvik::Event& e) override;

private:
    const std::vector<const char*>* paths_;  // null when extracting
    const char* archiveName_;
};
