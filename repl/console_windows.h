// marlun-repl on a Windows console: lines are edited by the console itself (its cooked mode:
// the arrow keys, Home and End, and the session's history on Up, Down and F7), read as UTF-16
// and handed on as UTF-8. POSIX systems use libedit instead (console.cpp).
#pragma once

#include <atomic>
#include <string>

namespace marlun {

class Session;

/// Ctrl-C and Ctrl-Break raise interrupt instead of ending the process.
void catchConsoleInterrupts(std::atomic<int>& interrupt);

/// Whether standard input and output are both consoles.
bool consoleSession();

/// Runs the session on the console: the prompt, a line read, entered, until Ctrl-Z Enter or the
/// session's end. Ctrl-C at the prompt drops what was typed of an open block; while an entry
/// runs, it stops it. Statements' input comes from the console too. Returns the exit code.
int readConsoleLines(Session& session, std::atomic<int>& interrupt);

} // namespace marlun
