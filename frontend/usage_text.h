// The usage text of the program.
#pragma once

void printUsage();

// The options beyond the levels and -d, for --help.
void printAddedOptions();
