// What every marlun executable promises, kept in one place: standard output is buffered and
// watched, so that a failed write is reported as "TOOL: write error: REASON" with a failure exit
// code; running out of memory ends the tool with its own message and exit code after what was
// written; no exception leaves main; the process's memory is capped at what the machine can give.
#pragma once

#include <string>
#include <string_view>

namespace marlun {

/// The exit codes every tool shares beyond its own (0 to 2).
inline constexpr int kToolOutOfMemory = 3;
inline constexpr int kToolWriteError = 4;
inline constexpr int kToolInternalError = 5;

/// Runs a tool's main, body(argc, argv), under the contract: std::cout goes to standard output
/// through a buffer that keeps the first write error; out of memory writes out what is buffered,
/// then "NAME: out of memory" (exit code 3); a failed write gives "NAME: write error: REASON"
/// (exit code 4); any other exception "NAME: internal error: WHAT" (exit code 5).
int runTool(std::string_view name, int argc, char** argv, int (*body)(int, char**));

/// Writes what std::cout holds and tells whether standard output has taken everything so far
/// (false once a write failed). For tools that must stop at the first failed write.
bool toolOutputHealthy();

/// For a tool that writes standard output another way: reports "NAME: write error: REASON" for
/// the error number and gives the exit code for it.
int reportWriteError(int error);

/// The reason a file could not be read or written, from the error number: the system's
/// description ("No such file or directory").
std::string systemReason(int error);

/// The tool's own name, as runTool got it ("marlun-check").
std::string_view toolName();

} // namespace marlun
