// The usage text of the program.
#pragma once

void printUsage();
