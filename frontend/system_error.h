// The system error report: a name, ": " and the text of the last system error, on the error stream.
#pragma once
#include <cstdio>

// Prints "name: <error text>" (only the text when name is empty or null) for the current errno.
void reportSystemError(const char* name);
void reportSystemError(const char* name, int error);
