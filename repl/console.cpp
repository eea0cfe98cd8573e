// The marlun-repl command line: libedit reads lines on a terminal (on Windows, the console's
// own editing: console_windows.cpp); piped input is read plainly.
#include "repl/console.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

#include "marlun/version.h"
#include "repl/session.h"

#ifdef _WIN32
#include "repl/console_windows.h"
#else
#include <histedit.h>
#include <unistd.h>
#endif

namespace marlun {

namespace {

// Also returned when libedit cannot be set up and when FILE cannot be read.
constexpr int kExitBadCommandLine = 2;
constexpr int kExitOutOfMemory = 3;

// Printed by -h or --help; the #ifdef blocks inside the joined literals pick each platform's text
// at compile time.
constexpr std::string_view kHelp =
    "Usage: marlun-repl [FILE]   (marlun-repl --version shows the version)\n"
    "An interactive prompt for marlun: each statement runs as it is typed, and variables and\n"
    "functions stay from one line to the next. A block runs once its end is typed; until then\n"
    "the prompt is \"... \". A line that is only a value or an expression shows its value.\n"
    "FILE, when given, runs first, as :load FILE would.\n"
    "\n"
    "Commands: :help [KEYWORD], :vars, :funcs, :load FILE, :quit.\n"
#ifdef _WIN32
    "Ctrl-C abandons an unfinished block or stops what is running; Ctrl-Z Enter leaves, and so\n"
    "does exit or return at the top level. On a console, lines are edited as the console edits\n"
    "them, with the session's history on Up, Down and F7; when standard input or output is no\n"
    "console, lines are read as they come, with no prompt, and a block still open at the end\n"
    "of input runs as it is.\n"
#else
    "Ctrl-C abandons an unfinished block or stops what is running; Ctrl-D leaves (at the ...\n"
    "prompt without running the unfinished block), and so does exit or return at the top level.\n"
    "On a terminal, lines can be edited and history is kept in ~/.marlun_history, and what\n"
    "marlun-check finds in an entry is shown before it runs (it runs all the same). When\n"
    "standard input or output is no terminal, lines are read as they come, with no prompt and\n"
    "no findings, and a block still open at the end of input runs as it is.\n"
#endif
    "\n"
    "Exit status: 0 the session ended, 2 a bad command line or a FILE that could not be read,\n"
    "3 out of memory, 4 standard output failed (with a message).\n"
#ifdef _WIN32
    "More: doc\\marlun-repl.html beside marlun-repl.exe.\n";
#else
    "More: man marlun-repl, and docs/tools.md (installed in /usr/share/doc/marlun/docs).\n";
#endif

// Nonzero after Ctrl-C: raised by the signal or console handler, shared with Session and its
// interpreter, and lowered with exchange(0) by the read loops when they act on it.
std::atomic<int> interruptFlag{0};
static_assert(std::atomic<int>::is_always_lock_free, "stored to from a signal handler");

#ifndef _WIN32

// Only stores to a lock-free atomic, so it touches no state the interrupted code might hold
// half-changed.
extern "C" void onInterrupt(int) {
    interruptFlag.store(1);
}

// Ctrl-C raises the flag. Without SA_RESTART, a read waiting at the prompt returns, so the
// editor can drop the line; the standard streams repeat reads and writes that a signal cuts.
void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, nullptr);
}

// Read by promptText whenever libedit draws the prompt; readEdited changes it only between reads,
// so the returned pointer stays valid during a read.
std::string currentPrompt = "> ";

extern "C" const char* promptText(EditLine*) {
    return currentPrompt.c_str();
}

// An empty result, when HOME is unset or empty, makes readEdited neither load nor save history.
std::string historyPath() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return "";
    }
    return std::string(home) + "/.marlun_history";
}

#endif

// Drops the line end, and a carriage return before it.
std::string_view withoutLineEnd(std::string_view line) {
    // Removes at most one newline, then at most one carriage return: "ab\r\n" gives "ab", but
    // "ab\n\n" gives "ab\n".
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

#ifndef _WIN32

// Returns kExitBadCommandLine if the editor or history cannot be created, else the session's exit
// code once Ctrl-D or the session ends the loop.
int readEdited(Session& session, const char* program) {
    // Statements' input is read one byte at a time, so that nothing typed for the editor
    // waits in the stream's buffer.
    std::cin.rdbuf()->pubsetbuf(nullptr, 0);
    EditLine* editor = el_init(program, stdin, stdout, stderr);
    History* history = history_init();
    if (editor == nullptr || history == nullptr) {
        std::cerr << "marlun-repl: cannot set up line editing\n";
        return kExitBadCommandLine;
    }
    // The history keeps up to 1000 entries and, with H_SETUNIQUE, skips a line equal to the one
    // before it.
    HistEvent event;
    ::history(history, &event, H_SETSIZE, 1000);
    ::history(history, &event, H_SETUNIQUE, 1);
    std::string saved = historyPath();
    if (!saved.empty()) {
        ::history(history, &event, H_LOAD, saved.c_str());
    }
    el_set(editor, EL_EDITOR, "emacs");
    el_set(editor, EL_SIGNAL, 1);
    el_set(editor, EL_PROMPT, promptText);
    el_set(editor, EL_HIST, ::history, history);
    el_source(editor, nullptr);

    std::cout << "marlun interactive prompt: :help for help, Ctrl-D to leave\n";
    session.showFindings(true);
    Prompt next = Prompt::Statement;
    while (next != Prompt::Leave) {
        currentPrompt = next == Prompt::Continuation ? "... " : "> ";
        // libedit writes its prompt through stdout, so what std::cout still holds is flushed first
        // to stay above it.
        std::cout.flush();
        int count = 0;
        const char* typed = el_gets(editor, &count);
        // A null line is either a read cut by a signal (negative count, EINTR), which re-prompts,
        // or the end of input.
        if (typed == nullptr) {
            if (count < 0 && errno == EINTR) {
                if (interruptFlag.exchange(0) != 0) { // Ctrl-C: start afresh
                    std::cout << '\n';
                    session.abandon();
                    next = Prompt::Statement;
                }
                continue;
            }
            std::cout << '\n'; // Ctrl-D: the shell's prompt starts on a line of its own
            if (next == Prompt::Continuation) {
                std::cout.flush();
                std::cerr << "(left without running the unfinished block)\n";
            }
            break;
        }
        // count includes the line end; the text is copied because libedit reuses its buffer at the
        // next el_gets.
        std::string line(withoutLineEnd(std::string_view(typed, static_cast<std::size_t>(count))));
        // Lines of only spaces stay out of the history; a tab counts as text.
        if (line.find_first_not_of(' ') != std::string::npos) {
            ::history(history, &event, H_ENTER, line.c_str());
        }
        next = session.enter(line);
        std::cin.clear(); // an input statement that met Ctrl-D leaves later ones free to read
    }
    if (!saved.empty()) {
        ::history(history, &event, H_SAVE, saved.c_str());
    }
    history_end(history);
    el_end(editor);
    return session.exitCode();
}

#endif

// No prompt and no findings; a Leave returns at once, and the end of input runs any unfinished
// entry through finish.
int readPlain(Session& session) {
    std::string line;
    while (std::getline(std::cin, line)) {
        // getline already removed the newline, so only a CR from CRLF input goes: "x = 1\r"
        // becomes "x = 1".
        if (session.enter(withoutLineEnd(line)) == Prompt::Leave) {
            return session.exitCode();
        }
    }
    session.finish();
    return session.exitCode();
}

} // namespace

// Arguments are read in order and the first of help, version or a bad one decides: "--help x y"
// prints help, "a b --help" fails at b.
int runReplCommand(int argc, char** argv) {
    std::string file;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << kHelp;
            return 0;
        }
        if (arg == "--version") {
            std::cout << "marlun-repl " << kMarlunVersion << "\n";
            return 0;
        }
        // A lone "-" is taken as a file name, since an option needs more after its dash; a second
        // file name is rejected.
        if ((arg.size() > 1 && arg[0] == '-') || !file.empty()) {
            std::cerr << "marlun-repl: unexpected argument " << arg
                      << "\nUsage: marlun-repl [FILE]  (marlun-repl --help for more)\n";
            return kExitBadCommandLine;
        }
        file = arg;
    }
#ifdef _WIN32
    catchConsoleInterrupts(interruptFlag);
    bool terminal = consoleSession();
    bool outputTerminal = terminal;
#else
    // Installed before the Session exists, so Ctrl-C while FILE loads raises the flag instead of
    // ending the process.
    catchInterrupts();
    // Line editing needs both ends on a terminal; outputTerminal, given to the interpreter,
    // depends on standard output alone.
    bool terminal = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
    bool outputTerminal = ::isatty(STDOUT_FILENO) == 1;
#endif
    try {
        Session session(std::cin, std::cout, std::cerr, interruptFlag, outputTerminal);
        // load is false only when FILE could not be read; its run may instead record code 3 or 4,
        // returned before any prompt.
        if (!file.empty() && !session.load(file)) {
            return kExitBadCommandLine;
        }
        if (session.exitCode() != 0) {
            return session.exitCode();
        }
#ifdef _WIN32
        return terminal ? readConsoleLines(session, interruptFlag) : readPlain(session);
#else
        return terminal ? readEdited(session, argv[0]) : readPlain(session);
#endif
    } catch (const std::bad_alloc&) {
        std::cout.flush();
        std::cerr << "marlun-repl: out of memory\n";
        return kExitOutOfMemory;
    }
}

} // namespace marlun
