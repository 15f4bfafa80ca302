// The console texts of a run's events.
#include "frontend/console_events.h"

#include <cinttypes>
#include <cstdio>

void showProgress(int64_t i) {
    if (i > 0 && (i & 16383) == 0) {
        std::printf("%12" PRId64 "\b\b\b\b\b\b\b\b\b\b\b\b", i);
        std::fflush(stdout);
    }
}

bool ConsoleEvents::onEvent(const lurvik::Event& e) {
    using Kind = lurvik::Event::Kind;
    switch (e.kind) {
        case Kind::HeaderWritten:
            std::printf("Creating archive %s with %d file(s)...\n", archiveName_, static_cast<int>(e.value));
            break;
        case Kind::EntryBegin:
            if (paths_) std::printf("%s %ld -> ", (*paths_)[e.entry], static_cast<long>(e.value));
            break;
        case Kind::EntryEnd:
            if (paths_) std::printf("%-12ld\n", static_cast<long>(e.value));
            break;
        case Kind::Progress: showProgress(e.value); break;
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
    }
    return true;
}
