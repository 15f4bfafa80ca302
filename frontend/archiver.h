// The main routine of the archiver: creates an archive or extracts (compares) one.
#pragma once

// Exit status: 0 when everything asked was done, 1 when the run failed in part or whole, 2 for the
// usage text and an invalid option.
enum ExitStatus { ExitSuccess = 0, ExitFailure = 1, ExitUsage = 2 };

int runArchiver(int argc, char** argv);
