// The command-line driver: the only place that writes host messages and picks the exit code.
#include "host/driver.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "host/console.h"
#include "host/platform.h"
#include "interp/interpreter.h"
#include "marlun/version.h"

namespace marlun {

namespace {

constexpr int kExitRun = 0;
constexpr int kExitNoScript = 1;
constexpr int kExitOutOfMemory = 3;
constexpr int kExitWriteError = 4;
constexpr int kExitInternalError = 5;
constexpr int kExitCallsTooDeep = 6;

constexpr char kHelp[] =
    "Usage: marlun [--no-pause] script.mrl\n"
    "Runs the script, then writes a closing line and waits for Enter, so that a console window\n"
    "opened for the run stays open until it has been read.\n"
    "\n"
    "  --no-pause  end when the script ends: no closing lines and no wait, also after the\n"
    "              usage and open-failure texts; the same when the environment variable\n"
    "              MARLUN_NO_PAUSE is set to anything but \"\" or \"0\"\n"
    "  --help      show this help and end\n"
    "  --version   show marlun's version and end\n"
    "  --          the next argument is the script, even if it begins with -\n"
    "\n"
    "Only the first argument after the options is the script; further ones are ignored.\n"
    "When standard input is a terminal but standard output is not (the output goes to a\n"
    "file or a pipe), the closing lines are written but marlun does not wait: no one could\n"
    "see the prompt.\n"
    "\n"
    "Exit codes: 0 the script ran; 1 no script given or the file cannot be opened; 3 out of\n"
    "memory; 4 standard output failed; 5 an internal error; 6 calls nested too deeply (a\n"
    "recursion without an end); 128+n signal n.\n";

// What the options before the script ask for.
struct HostOptions {
    bool pause = true;        // the closing prompts wait for Enter
    int script = 1;           // the argument that names the script
    bool handled = false;     // --help or --version: answered, nothing more to do
};

// MARLUN_NO_PAUSE set to anything but nothing or "0".
bool pauseSwitchedOffByEnvironment() {
    const char* value = std::getenv("MARLUN_NO_PAUSE");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// Options are recognised only before the script: `marlun script.mrl --help` runs the script and
// ignores the rest. An argument that begins with - and is none of them is a script's path, as it
// always was.
HostOptions readOptions(int argc, char** argv, std::ostream& out) {
    HostOptions options;
    options.pause = !pauseSwitchedOffByEnvironment();
    for (; options.script < argc; ++options.script) {
        std::string_view arg = argv[options.script];
        if (arg == "--help") {
            out << kHelp;
            options.handled = true;
            return options;
        }
        if (arg == "--version") {
            out << "marlun " << kMarlunVersion << "\n";
            options.handled = true;
            return options;
        }
        if (arg == "--no-pause") {
            options.pause = false;
        } else if (arg == "--") {
            ++options.script;
            break;
        } else {
            break;
        }
    }
    return options;
}

// Raised by the interrupt and termination signals; holds the signal's number.
std::atomic<int> stopSignal{0};

// The console of one session. Nothing here allocates before the first read.
struct Console {
    ConsoleOutput outBuffer{platform::Stream::Output};
    ConsoleInput inBuffer{stopSignal};
    std::ostream out{&outBuffer};
    std::istream in{&inBuffer};
};

void writeError(std::string_view text) {
    platform::writeAll(platform::Stream::Error, text.data(), text.size());
}

// Writes a closing prompt and waits for Enter; with --no-pause, neither. When standard input is a
// terminal and standard output is not, the prompt went to a file or pipe where no one sees it:
// it is written as always, but nothing waits for an Enter that no one knows to press.
void closingPrompt(Console& console, const HostOptions& options) {
    if (!options.pause) {
        return;
    }
    console.out << "Press Enter to exit...";
    console.out.flush();
    if (platform::isTerminal(platform::Stream::Input) &&
        !platform::isTerminal(platform::Stream::Output)) {
        return;
    }
    console.in.get();
}

// Runs the session up to its exit code. Running out of memory escapes as std::bad_alloc only while
// the script is read; once it runs, runProgram reports it after writing out what was printed.
int runSession(int argc, char** argv, Console& console) {
    HostOptions options = readOptions(argc, argv, console.out);
    if (options.handled) {
        console.out.flush();
        return kExitRun;
    }
    if (options.script >= argc) {
        console.out << "Usage: marlun [script.mrl]\n";
        closingPrompt(console, options);
        return kExitNoScript;
    }
    const char* path = argv[options.script];
    // Read block by block and split into tokens as it comes: the script's text is never held
    // whole beside its tokens.
    Program program;
    {
        SourceLineSplitter splitter;
        std::uint32_t number = 0;
        auto onLine = [&](std::string_view line) { program.appendSourceLine(line, ++number); };
        if (!platform::readFile(
                path, [&](std::string_view block) { splitter.add(block, onLine); },
                stopSignal)) {
            console.out << "Error: Could not open file " << path << "\n";
            closingPrompt(console, options);
            return kExitNoScript;
        }
        if (stopSignal.load() != 0) {
            return kExitRun; // interrupted while reading: nothing has run
        }
        splitter.finish(onLine);
    }
    // The same entry point that embedders use; it writes out what the script printed whatever
    // happened, and lets go of the tokens before the script runs.
    RunStatus status =
        runProgram(std::move(program), console.in, console.out,
                   RunOptions{.terminal = platform::isTerminal(platform::Stream::Output),
                              .interrupt = &stopSignal});
    switch (status) {
    case RunStatus::OutOfMemory:
        return kExitOutOfMemory;
    case RunStatus::InternalError:
        writeError("marlun: internal error\n");
        return kExitInternalError;
    case RunStatus::CallsTooDeep:
        writeError("marlun: calls nested too deeply: their stack passed 1 GiB "
                   "(a function that calls itself without end?)\n");
        return kExitCallsTooDeep;
    case RunStatus::Interrupted:
    case RunStatus::OutputFailed:
        return kExitRun; // the caller reports the signal or the write error
    case RunStatus::Finished:
    case RunStatus::BudgetSpent: // no budget is set
        break;
    }
    if (options.pause) {
        console.out << "\n--------------------------------\n"
                    << "Script finished. ";
    }
    closingPrompt(console, options);
    console.out.flush();
    return kExitRun;
}

} // namespace

int runCommandLine(int argc, char** argv) {
    // Capped before the script is read, so that even reading an endless file runs out of memory
    // in order.
    platform::capMemory();
    platform::ignoreBrokenPipe(); // a closed output pipe is a write error, reported below
    platform::installStopHandlers(stopSignal);
    Console console;
    int code = kExitRun;
    try {
        code = runSession(argc, argv, console);
    } catch (const std::bad_alloc&) {
        code = kExitOutOfMemory;
    } catch (const std::length_error&) {
        code = kExitOutOfMemory;
    }
    if (code == kExitOutOfMemory) {
        writeError("marlun: out of memory\n");
        return code;
    }
    if (int number = stopSignal.load(); number != 0) {
        platform::endBySignal(number); // everything printed has been written out
    }
    if (int error = console.outBuffer.error(); error != 0) {
        writeError("marlun: write error: ");
        writeError(platform::errorText(error));
        writeError("\n");
        return kExitWriteError;
    }
    return code;
}

} // namespace marlun
