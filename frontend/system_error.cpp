// The system error report shared by the front end.
#include "frontend/system_error.h"

#include <cerrno>
#include <cstring>

void reportSystemError(const char* name, int error) {
    std::fflush(stdout);
    if (name && *name)
        std::fprintf(stderr, "%s: %s\n", name, std::strerror(error));
    else
        std::fprintf(stderr, "%s\n", std::strerror(error));
}

void reportSystemError(const char* name) { reportSystemError(name, errno); }
