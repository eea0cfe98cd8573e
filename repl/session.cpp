// An interactive session over one interpreter.
#include "repl/session.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

#include "check/checker.h"
#include "reader/source.h"

namespace marlun {

namespace {

constexpr int kExitOutputFailed = 4;
constexpr int kExitOutOfMemory = 3;
// Lines of earlier entries kept for the checker; past them, entries are run unchecked.
constexpr std::size_t kHistoryLines = 20000;

constexpr std::string_view kCommands =
    "Type statements as in a script; a block runs once its end is typed. A line that is only\n"
    "a value or an expression (x, n * 2 + 1) shows its value.\n"
    "  :help [KEYWORD]  this help, or the form of one statement\n"
    "  :vars            variables and their values\n"
    "  :funcs           functions and their parameters\n"
    "  :load FILE       run a script file here; its variables and functions stay\n"
    "  :quit            leave (so do Ctrl-D and exit or return at the top level)\n"
    "Ctrl-C abandons the lines of an unfinished block, or stops what is running. Ctrl-D at the\n"
    "... prompt leaves without running the unfinished block.\n"
    "Before an entry runs, what marlun-check finds in it is shown (marlun-check --explain CODE\n"
    "says more); the entry runs all the same.\n";

// Trims spaces only, not tabs: "  :vars " gives ":vars", and a line of spaces gives an empty view.
std::string_view trimmed(std::string_view text) {
    std::size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) {
        return {};
    }
    std::size_t end = text.find_last_not_of(' ');
    return text.substr(begin, end - begin + 1);
}

// Whether the words are an operand, or operands joined by arithmetic operators.
bool isExpression(const TokenLine& tokens) {
    // Operands sit at even indices and only the odd ones are checked: "n * 2 + 1" is five tokens
    // with operators at 1 and 3, while "x +" fails on its even count.
    if (tokens.size() % 2 == 0) {
        return false;
    }
    for (std::size_t i = 1; i < tokens.size(); i += 2) {
        if (!findOperator(tokens[i])) {
            return false;
        }
    }
    return true;
}

std::string_view typeName(const Value& value) {
    switch (value.type()) {
    case ValueType::Number:
        return "number";
    case ValueType::String:
        return "text";
    case ValueType::List:
        return "list";
    case ValueType::Dict:
        return "dictionary";
    }
    return "value";
}

} // namespace

// The interpreter shares the session's input and output streams and gets the interrupt flag, so
// Ctrl-C stops what it runs.
Session::Session(std::istream& input, std::ostream& out, std::ostream& complaints,
                 std::atomic<int>& interruptFlag, bool terminal)
    : output(out), messages(complaints), interrupt(interruptFlag),
      interpreter(input, out, RunOptions{.terminal = terminal, .interrupt = &interruptFlag}) {}

Prompt Session::enter(std::string_view line) {
    // A colon after leading spaces makes a command even inside an open block; commands never join
    // pending.
    if (trimmed(line).starts_with(':')) {
        return command(trimmed(line));
    }
    // Kept before the check, since the outline in entryComplete reads every pending line, this one
    // included.
    pending.emplace_back(line);
    if (!entryComplete(line)) {
        return Prompt::Continuation;
    }
    return runPending();
}

void Session::finish() {
    if (!pending.empty()) {
        runPending();
    }
}

bool Session::entryComplete(std::string_view line) {
    // A line without a block role leaves an open block open and a closed entry closed; only
    // block lines need the entry's outline worked out again.
    TokenLine tokens = interpreter.tokenizeLine(line);
    Statement statement = tokens.empty() ? Statement::None
                                         : lineStatement(tokens[0], tokens.size(),
                                                         tokens.size() > 3 ? tokens[3] : "");
    BlockRole role = blockRole(statement);
    if (role == BlockRole::None) {
        return !open;
    }
    // The openers not yet matched by an end, kept line by line: while one of them is a block
    // opener the entry is surely open, and the outline, which reads every pending line, is only
    // worked out when they might all be closed. So typing a deep nest takes time linear in it.
    if (role == BlockRole::Opens || role == BlockRole::Matching) {
        // Example: an Opens line, then a Matching one, gives unmatched [Opens, Matching] and
        // openers 1; one end pops Matching and leaves openers 1, so the entry stays open without
        // an outline. An end with nothing unmatched pops nothing.
        unmatched.push_back(role);
        openers += role == BlockRole::Opens ? 1 : 0;
    } else if (role == BlockRole::Closes && !unmatched.empty()) {
        openers -= unmatched.back() == BlockRole::Opens ? 1 : 0;
        unmatched.pop_back();
    }
    if (openers > 0) {
        open = true;
        return false;
    }
    // Only with no opener counted does the joined text get outlined: a block that stops at the end
    // of the program is one still open.
    std::string text;
    for (const std::string& typed : pending) {
        text += typed;
        text += '\n';
    }
    SourceFile entry(std::move(text));
    const std::vector<OutlineBlock>& blocks = entry.outline().blocks;
    open = std::any_of(blocks.begin(), blocks.end(), [](const OutlineBlock& block) {
        return block.block.stop == BlockStop::EndOfProgram;
    });
    return !open;
}

Prompt Session::runPending() {
    // pending is moved from and then cleared by abandon, so the next entry starts empty even if
    // this run leaves the session.
    std::vector<std::string> lines = std::move(pending);
    abandon();
    // A one-line entry that is blank or names no statement is answered here (a hint, its value or
    // a complaint) and never run.
    if (lines.size() == 1) {
        TokenLine tokens = interpreter.tokenizeLine(lines[0]);
        if (tokens.empty()) {
            return Prompt::Statement; // blank or only a comment
        }
        Statement statement =
            lineStatement(tokens[0], tokens.size(), tokens.size() > 3 ? tokens[3] : "");
        if (statement == Statement::None) {
            if (tokens[0].starts_with('\t')) {
                messages << "(the line begins with a tab, so it does nothing: indent with "
                            "spaces)\n";
            } else if (isExpression(tokens)) {
                showValue(tokens);
            } else {
                messages << "(\"" << showInvisible(tokens[0])
                         << "\" is no keyword, so the line does nothing; :help lists the "
                            "statements)\n";
            }
            return code != 0 ? Prompt::Leave : Prompt::Statement;
        }
    }
    // Checked before remember, so history still ends just before these lines and reportFindings
    // can skip the findings that fall in it.
    if (checkEntries) {
        reportFindings(lines);
    }
    for (const std::string& line : lines) {
        remember(line);
    }
    std::vector<std::string_view> views(lines.begin(), lines.end());
    return run(interpreter.tokenizeProgram(views), true);
}

// The limit is tested before adding, so one entry can overshoot it: at 19,999 lines a 500-line
// entry brings the count to 20,499, and from then on nothing is added and reportFindings returns
// at once.
void Session::remember(std::string_view text) {
    if (historyLines > kHistoryLines) {
        return;
    }
    forEachSourceLine(text, [&](std::string_view line) {
        history += line;
        history += '\n';
        ++historyLines;
    });
}

void Session::reportFindings(const std::vector<std::string>& lines) {
    if (historyLines > kHistoryLines) {
        return; // checking all that again for each entry would slow every entry down
    }
    // The whole history is checked again with the new lines after it, so a name made by an earlier
    // entry is known.
    std::string text = history;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    // Findings that only what comes later can settle are left out: a name just assigned has not
    // been read yet, and redefining a function is what a prompt is for.
    CheckOptions options{.select = {}, .ignore = {"M055", "M063"}};
    SourceFile source(std::move(text));
    for (const Finding& finding : checkScript(source, options)) {
        if (finding.line <= historyLines) {
            continue;
        }
        if (lines.size() > 1) {
            messages << "line " << finding.line - historyLines << ": ";
        }
        messages << severityName(finding.severity) << ": " << finding.message << " ["
                 << finding.code << "]\n";
    }
    messages.flush();
}

Prompt Session::run(const Program& program, bool endsSession) {
    // Lowered before running so only a Ctrl-C during this run stops it.
    interrupt.store(0);
    try {
        interpreter.execute(program);
    } catch (const std::bad_alloc&) {
        interpreter.flushOutput();
        messages << "marlun-repl: out of memory\n";
        code = kExitOutOfMemory;
        return Prompt::Leave;
    }
    // A failed write ends the session with 4; this is checked before the interrupt notes.
    if (!interpreter.flushOutput() || interpreter.outputFailed()) {
        code = kExitOutputFailed;
        return Prompt::Leave;
    }
    if (interpreter.interrupted()) {
        messages << "(interrupted)\n";
        interpreter.clearInterrupt();
    }
    // A run stopped for deep calls is reported, and its state cleared with clearInterrupt, like an
    // interrupted one.
    if (interpreter.callsTooDeep()) {
        messages << "(calls nested too deeply: their stack passed 1 GiB; stopped)\n";
        interpreter.clearInterrupt();
    }
    // Lowered again so a Ctrl-C that came during the run is not taken, at the next read, as one
    // pressed at the prompt.
    interrupt.store(0);
    // exit or return at the top level ends a script; at the prompt it ends the session, and in
    // a loaded file only that file.
    bool ended = interpreter.exitRequested || interpreter.returnRequested;
    interpreter.exitRequested = false;
    interpreter.returnRequested = false;
    return ended && endsSession ? Prompt::Leave : Prompt::Statement;
}

// Evaluates the tokens from index 0; on allocation failure or a failed write it records code 3 or
// 4, which makes runPending return Leave.
void Session::showValue(const TokenLine& tokens) {
    try {
        Value value = interpreter.evaluateExpression(tokens, 0);
        output << toText(value) << '\n';
        output.flush();
    } catch (const std::bad_alloc&) {
        messages << "marlun-repl: out of memory\n";
        code = kExitOutOfMemory;
        return;
    }
    if (!output) {
        code = kExitOutputFailed;
    }
}

bool Session::load(const std::string& path) {
    std::string text;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // An open failure keeps fopen's errno; errno is zeroed before reading so a read error reports
    // its own cause, or EIO when none was set.
    int error = file == nullptr ? errno : 0;
    if (file != nullptr) {
        char block[1 << 16];
        std::size_t got = 0;
        errno = 0;
        while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
            text.append(block, got);
        }
        // A folder opens, and fails at the first read.
        error = std::ferror(file) != 0 ? (errno != 0 ? errno : EIO) : 0;
        std::fclose(file);
    }
    if (error != 0) {
        messages << "marlun-repl: cannot read " << path << ": " << std::strerror(error) << '\n';
        return false;
    }
    // Remembered so later entries' checks know the file's names, but the file itself is not
    // checked; the byte order mark is dropped from both.
    remember(withoutByteOrderMark(text));
    std::vector<std::string_view> lines = splitSourceLines(withoutByteOrderMark(text));
    // endsSession is false, so exit or return in the file ends only the file; code 3 or 4 still
    // reaches the caller through exitCode.
    run(interpreter.tokenizeProgram(lines), false);
    return true;
}

Prompt Session::command(std::string_view line) {
    // The line arrives trimmed; the name runs to the first space and the rest, trimmed, is the
    // argument: ":load  my file.mr" gives "my file.mr".
    std::size_t space = line.find(' ');
    std::string_view name = line.substr(0, space);
    std::string_view argument =
        space == std::string_view::npos ? std::string_view() : trimmed(line.substr(space));
    // :quit leaves at once, dropping any pending lines without running them.
    if (name == ":quit") {
        return Prompt::Leave;
    }
    if (name == ":help") {
        help(argument);
    } else if (name == ":vars") {
        listVariables();
    } else if (name == ":funcs") {
        listFunctions();
    } else if (name == ":load") {
        if (argument.empty()) {
            messages << "marlun-repl: :load needs a file name\n";
        } else {
            load(std::string(argument));
        }
    } else {
        messages << "marlun-repl: no command " << name << " (:help lists them)\n";
    }
    output.flush();
    // A failed write sets 4 only if no earlier code, such as 3 from :load, is already set.
    if (code == 0 && !output) {
        code = kExitOutputFailed;
    }
    if (code != 0) {
        return Prompt::Leave;
    }
    return pending.empty() ? Prompt::Statement : Prompt::Continuation;
}

void Session::help(std::string_view topic) {
    if (topic.empty()) {
        output << kCommands << "Statements:";
        for (std::string_view keyword : keywords()) {
            output << ' ' << keyword;
        }
        output << "\n(:help KEYWORD shows what one does)\n";
        return;
    }
    bool found = false;
    // Every row whose keyword matches is printed, so one keyword can show several forms.
    for (const StatementForm& row : kStatementForms) {
        if (row.keyword == topic) {
            output << row.keyword << (row.form.empty() ? "" : " ") << row.form << "\n    "
                   << row.summary << '\n';
            found = true;
        }
    }
    if (!found) {
        output << '"' << topic << "\" is no keyword. Statements:";
        for (std::string_view keyword : keywords()) {
            output << ' ' << keyword;
        }
        output << '\n';
    }
}

void Session::listVariables() {
    std::vector<std::string> names = interpreter.globalNames();
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        output << "(no variables)\n";
    }
    for (const std::string& name : names) {
        std::optional<Value> value = interpreter.lookupVariable(name);
        if (value) {
            output << name << " = " << toText(*value) << " (" << typeName(*value) << ")\n";
        }
    }
}

void Session::listFunctions() {
    std::vector<Interpreter::FunctionSignature> functions = interpreter.definedFunctions();
    std::sort(functions.begin(), functions.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    if (functions.empty()) {
        output << "(no functions)\n";
    }
    for (const Interpreter::FunctionSignature& function : functions) {
        output << "def " << function.name;
        for (const std::string& param : function.params) {
            output << ' ' << param;
        }
        output << '\n';
    }
}

} // namespace marlun
