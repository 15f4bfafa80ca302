// What an interrupt leaves behind: the one file being written at the moment (the temporary
// archive while creating, the output file while extracting) is removed when the process is ended
// by SIGINT, SIGTERM, SIGHUP or SIGPIPE; then the signal takes its default course, so the exit
// status is the conventional 128 + its number.
#pragma once

// Installs the handlers (once, at start).
void installInterruptCleanup();

// The file to remove if a signal ends the process now (copied; at most one at a time).
void setPartialOutput(const char* path);
// The file is complete, or already removed: nothing to remove any more.
void clearPartialOutput();
