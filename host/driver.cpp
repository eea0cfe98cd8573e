// The command-line driver: the only place that writes host messages and picks the exit code.
#include "host/driver.h"

#include <atomic>
#include <istream>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "host/console.h"
#include "host/platform.h"
#include "interp/interpreter.h"

namespace marlun {

namespace {

constexpr int kExitRun = 0;
constexpr int kExitNoScript = 1;
constexpr int kExitOutOfMemory = 3;
constexpr int kExitWriteError = 4;
constexpr int kExitInternalError = 5;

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

void waitForEnter(Console& console) {
    console.out.flush();
    console.in.get();
}

// Runs the session up to its exit code. Running out of memory escapes as std::bad_alloc only while
// the script is read; once it runs, runProgram reports it after writing out what was printed.
int runSession(int argc, char** argv, Console& console) {
    if (argc < 2) {
        console.out << "Usage: marlun [script.mrl]\n"
                    << "Press Enter to exit...";
        waitForEnter(console);
        return kExitNoScript;
    }
    // Read block by block and split into tokens as it comes: the script's text is never held
    // whole beside its tokens.
    Program program;
    {
        SourceLineSplitter splitter;
        std::uint32_t number = 0;
        auto onLine = [&](std::string_view line) { program.appendSourceLine(line, ++number); };
        if (!platform::readFile(
                argv[1], [&](std::string_view block) { splitter.add(block, onLine); },
                stopSignal)) {
            console.out << "Error: Could not open file " << argv[1] << "\n"
                        << "Press Enter to exit...";
            waitForEnter(console);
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
    case RunStatus::Interrupted:
    case RunStatus::OutputFailed:
        return kExitRun; // the caller reports the signal or the write error
    case RunStatus::Finished:
    case RunStatus::BudgetSpent: // no budget is set
        break;
    }
    console.out << "\n--------------------------------\n"
                << "Script finished. Press Enter to exit...";
    waitForEnter(console);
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
