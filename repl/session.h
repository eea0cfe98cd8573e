// An interactive session: typed lines become entries that run on one interpreter, so variables
// and functions stay from one entry to the next.
#pragma once

#include <atomic>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "interp/interpreter.h"
#include "reader/statements.h"

namespace marlun {

/// What the prompt asks for next.
enum class Prompt {
    Statement,    // a new entry
    Continuation, // more lines of an entry whose block is still open
    Leave,        // the session is over
};

class Session {
  public:
    /// Statements read from `input` and print to `output`; the session's own answers (values,
    /// commands) go to `output` too and its complaints to `messages`. `interrupt` is the flag a
    /// Ctrl-C raises: it stops what runs, and the session lowers it before each run.
    Session(std::istream& input, std::ostream& output, std::ostream& messages,
            std::atomic<int>& interrupt, bool terminal);

    /// Takes one typed line (without its line end): answers a command, keeps the line while a
    /// block of the entry is open, and runs the entry once every block is closed. A line that is
    /// only an operand or an expression shows its value.
    Prompt enter(std::string_view line);
    /// Runs what was typed of an unfinished entry, as the end of a script closes every block
    /// (the end of piped input).
    void finish();
    /// Drops what was typed of an unfinished entry.
    void abandon() {
        pending.clear();
        open = false;
        unmatched.clear();
        openers = 0;
    }
    /// Whether each entry's findings of the checker are shown, on `messages`, before it runs
    /// (it runs all the same). Meant for a person at a terminal.
    void showFindings(bool show) { checkEntries = show; }
    /// Runs a whole script file in the session; false when it could not be read.
    bool load(const std::string& path);
    /// 0, or the exit code the session must end with: 3 out of memory, 4 output failed.
    int exitCode() const { return code; }

  private:
    Prompt runPending();
    Prompt run(const Program& program, bool endsSession);
    Prompt command(std::string_view line);
    void showValue(const TokenLine& tokens);
    void help(std::string_view topic);
    void listVariables();
    void listFunctions();
    bool entryComplete(std::string_view line);
    void reportFindings(const std::vector<std::string>& lines);
    void remember(std::string_view text);

    std::ostream& output;
    std::ostream& messages;
    std::atomic<int>& interrupt;
    Interpreter interpreter;
    std::vector<std::string> pending; // the lines of the entry being typed
    bool open = false;                // a block of the pending lines is still open
    std::vector<BlockRole> unmatched; // openers of the pending lines that no end has closed yet
    std::size_t openers = 0;          // how many of them open a block (the rest: foreach)
    bool checkEntries = false;
    // What ran before, as one script, so that the checker knows the names and functions that
    // earlier entries made.
    std::string history;
    std::size_t historyLines = 0;
    int code = 0;
};

} // namespace marlun
