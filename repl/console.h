// The marlun-repl command line: line editing and history on a terminal, plain lines otherwise.
#pragma once

namespace marlun {

/// Runs marlun-repl with the given command line and returns the process exit code: 0 the
/// session ended, 2 a bad command line or a file it could not read, 3 out of memory, 4
/// standard output failed.
int runReplCommand(int argc, char** argv);

} // namespace marlun
