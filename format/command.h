// The marlun-fmt command line.
#pragma once

namespace marlun {

/// Runs marlun-fmt with the given command line and returns the process exit code: 0 done (with
/// --check: nothing would change), 1 with --check: some file would change, 2 a bad command line
/// or a file that could not be read or written.
int runFormatCommand(int argc, char** argv);

} // namespace marlun
