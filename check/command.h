// The marlun-check command line.
#pragma once

namespace marlun {

/// Runs marlun-check with the given command line and returns the exit code: 0 nothing to report,
/// 1 an error or warning was reported, 2 a usage error, an unknown code or an unreadable file.
/// Standard output is written through std::cout; the tool's contract (host/tool.h) runs it.
int runCheckCommand(int argc, char** argv);

} // namespace marlun
