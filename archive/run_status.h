// How a failure inside a run becomes the status and message its caller reads.
#pragma once
#include <string>

#include "lurvik/lurvik.hpp"

struct RunFailure {
    lurvik::Status status = lurvik::Status::Ok;
    std::string message;
    int systemError = 0;  // errno, when a system call failed
};

// Call from inside a catch block: classifies the exception in flight.
RunFailure currentFailure();
