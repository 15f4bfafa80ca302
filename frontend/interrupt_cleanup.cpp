// The signal handlers and the path they remove. The handler only calls async-signal-safe
// functions (unlink, sigaction, raise) and reads a buffer that is never written while marked set.
#include "frontend/interrupt_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

namespace {
char partialPath[8192];
volatile sig_atomic_t partialSet = 0;

extern "C" void onInterrupt(int sig) {
    if (partialSet) unlink(partialPath);
    partialSet = 0;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    raise(sig);
}
}  // namespace

void installInterruptCleanup() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&action.sa_mask, sig);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction old;
        // A signal the caller chose to ignore (nohup, a shell's background job) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}

void setPartialOutput(const char* path) {
    partialSet = 0;
    const size_t n = std::strlen(path);
    if (n >= sizeof partialPath) return;  // too long to remember: such a path is not removed
    std::memcpy(partialPath, path, n + 1);
    partialSet = 1;
}

void clearPartialOutput() { partialSet = 0; }
