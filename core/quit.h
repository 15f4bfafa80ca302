// quit: the single way a fatal error ends the run.
//
// quit() throws; the main routine catches the Quit, prints its message (if any) and ends the run.
#pragma once

struct Quit {
    const char* message;  // constant zero-terminated text, or nullptr when already printed
};

[[noreturn]] inline void quit(const char* message) { throw Quit{message}; }
