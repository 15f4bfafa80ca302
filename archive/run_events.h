// RunEvents: how the coding loops report to the caller's event sink: the run-wide progress
// (input bytes done of the total), and cancelling, which a sink asks for by returning false.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lurvik/lurvik.hpp"

// Thrown out of the coding loops when the caller's event sink asks to stop.
struct RunCancelled {};

class RunEvents {
public:
    RunEvents(lurvik::EventSink* sink, int64_t total) : sink_(sink), total_(total) {}

    // Sends an event of the current entry, filled with the run's progress; false cancels.
    void send(lurvik::Event e) {
        if (!sink_) return;
        e.entry = entry;
        e.done = done;
        e.total = total_;
        if (!sink_->onEvent(e)) throw RunCancelled{};
    }
    void send(lurvik::Event::Kind kind, int64_t value = 0) {
        lurvik::Event e;
        e.kind = kind;
        e.value = value;
        send(e);
    }
    // The position within the entry: an event at every multiple of 16384 above 0.
    void progress(int64_t position, int64_t inputDone) {
        if (position > 0 && (position & 16383) == 0) {
            done = inputDone;
            send(lurvik::Event::Kind::Progress, position);
        }
    }
    lurvik::EventSink* sink() const { return sink_; }

    size_t entry = 0;
    int64_t done = 0;       // input bytes done before the current entry, then within it
    int64_t entryBase = 0;  // input bytes of the entries before the current one

private:
    lurvik::EventSink* sink_;
    int64_t total_;
};
