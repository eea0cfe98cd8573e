// The command-line driver: checks the arguments, reads the script, runs it, closes the session.
#pragma once

namespace marlun {

/// Runs the program with the given command line and returns the process exit code.
int runCommandLine(int argc, char** argv);

} // namespace marlun
