// The lurvik executable: runs the archiver on the command line and returns its exit status.
#include "frontend/archiver.h"

int main(int argc, char** argv) { return runArchiver(argc, argv); }
