// The marlun-fmt command line: reads scripts, prints them formatted, rewrites them in place or
// shows what would change.
#include "format/command.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawnp so that diff runs with this process's environment.
extern char** environ;
#endif

#include "format/formatter.h"
#include "format/replace_file.h"
#include "marlun/version.h"

#ifdef _WIN32
// Last: windows.h defines words such as far as macros.
#include "format/diff.h"
#include "format/files_windows.h"
#endif

namespace marlun {

namespace {

// Each file gives one of these codes, and runFormatCommand keeps the highest. Trouble (2)
// therefore outranks a file that would change (1).
constexpr int kExitDone = 0;
constexpr int kExitWouldChange = 1;
constexpr int kExitTrouble = 2;

constexpr std::string_view kHelp =
    "Usage: marlun-fmt [--check | -i] FILE...\n"
    "Lays marlun scripts out in the one style: 4 spaces per block level, one space between\n"
    "words, one space before an end-of-line comment, no trailing spaces, at most one blank line\n"
    "in a row. The words of every line stay exactly as they are. FILE - reads standard input.\n"
    "\n"
    "  (no option)  print the formatted script on standard output\n"
    "  -i           rewrite each FILE in place (through a temporary file and a rename)\n"
    "  --check      change nothing; show a unified diff of each FILE that would change\n"
    "  -h, --help   show this help\n"
    "  --version    show marlun-fmt's version\n"
    "\n"
    "Lines left as they are, and why, are reported on standard error as FILE:LINE: note: ...\n"
    "-i leaves alone, with a message, a file it cannot rewrite faithfully: one that is no\n"
    "regular file, that is read-only or that belongs to someone else. It keeps mode bits and\n"
    "hard links.\n"
    "Exit status: 0 done (--check: every file is formatted), 1 --check found a file that\n"
    "would change, 2 a bad command line or a file that could not be read or rewritten,\n"
    "3 out of memory, 4 standard output could not be written.\n"
#ifdef _WIN32
    "More: doc\\marlun-fmt.html beside marlun-fmt.exe.\n";
#else
    "More: man marlun-fmt, and docs/tools.md (installed in /usr/share/doc/marlun/docs).\n";
#endif

// Print is the default. -i and --check pick the other two, and the command line may not name both.
enum class Mode { Print, InPlace, Check };

void complain(std::string_view message) {
    std::cerr << "marlun-fmt: " << message << '\n';
}

#ifdef _WIN32

// Windows has no diff program to count on, and calls of its own for files
// (format/files_windows.h).
std::string readError; // why the last file could not be read

// Holds only what the last readFile call recorded, so it means something only right after a failed
// read.
std::string systemError() {
    return readError;
}

bool readFile(const std::string& path, std::string& text) {
    return formatfiles::readFile(path, text, readError);
}

// Always true, so the "would be reformatted" line in formatFile is never printed on Windows.
bool showDiff(const std::string& name, std::string_view before, std::string_view after) {
    std::cout << unifiedDiff(name + ".orig", name, before, after);
    return true;
}

#else

// Reads errno, so it must come right after the failing call. readFile restores errno after close
// for this reason.
std::string systemError() {
    return std::strerror(errno);
}

// Reads 64 KiB at a time until read returns 0, retrying when a signal interrupts. On an error it
// returns false with errno set, and the bytes already read stay appended to text.
bool readAll(int fd, std::string& text) {
    std::vector<char> chunk(1 << 16);
    for (;;) {
        ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

// write may take only part of the bytes, so the loop goes on until all of them are out or an error
// other than EINTR comes.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// "-" means standard input. A directory opens fine but is refused here with errno set to EISDIR,
// so the message names the real cause.
bool readFile(const std::string& path, std::string& text) {
    if (path == "-") {
        return readAll(STDIN_FILENO, text);
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        // Only a regular file reports a size worth reserving. Pipes and terminals report none, and
        // their text grows as it comes.
        text.reserve(static_cast<std::size_t>(info.st_size)); // no copies while it grows
    }
    bool read = readAll(fd, text);
    // close can change errno. Saving and restoring it keeps the read's failure for systemError.
    int saved = errno;
    ::close(fd);
    errno = saved;
    return read;
}

// Shows a unified diff of before and after with the system's diff. Returns false when it could
// not be run.
bool showDiff(const std::string& name, std::string_view before, std::string_view after) {
    // The folder goes under TMPDIR, or /tmp when that is unset or empty. mkdtemp fills in the
    // XXXXXX with a new, unique name.
    const char* base = std::getenv("TMPDIR");
    std::string folder =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/marlun-fmt-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        return false;
    }
    std::string oldPath = folder + "/before";
    std::string newPath = folder + "/after";
    auto save = [](const std::string& path, std::string_view bytes) {
        // O_EXCL with mode 0600 makes a new file inside the fresh folder rather than opening one
        // that is already there.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        bool written = writeAll(fd, bytes);
        // The result of close counts as well, since a failed write can first show up when the file
        // is closed.
        return ::close(fd) == 0 && written;
    };
    bool shown = false;
    if (save(oldPath, before) && save(newPath, after)) {
        // diff writes to the same standard output without going through cout, so whatever cout
        // still holds must go out first to keep the order.
        std::cout.flush();
        std::string oldLabel = name + ".orig";
        std::vector<const char*> args = {"diff",    "-u",         "--label",       oldLabel.c_str(),
                                         "--label", name.c_str(), oldPath.c_str(), newPath.c_str(),
                                         nullptr};
        pid_t child = 0;
        // diff is looked up on PATH. If it cannot be started, shown stays false and formatFile
        // prints a one-line notice instead.
        if (::posix_spawnp(&child, "diff", nullptr, nullptr, const_cast<char* const*>(args.data()),
                           environ) == 0) {
            int status = 0;
            // Retries the wait when a signal interrupts it, so the status read below is diff's
            // own.
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            // diff answers 1 for "files differ" and 2 for trouble.
            shown = WIFEXITED(status) && WEXITSTATUS(status) == 1;
        }
    }
    ::unlink(oldPath.c_str());
    ::unlink(newPath.c_str());
    ::rmdir(folder.c_str());
    // The temporary files and their folder have already been removed, whatever happened.
    return shown;
}

#endif

// Returns this file's exit code. Notes go to standard error under the name shown for the file,
// which is "<stdin>" for "-".
int formatFile(const std::string& path, Mode mode) {
    std::string display = path == "-" ? "<stdin>" : path;
    if (mode == Mode::InPlace) {
        // Checked before reading: a FIFO read here would be consumed for nothing.
        if (std::string refusal = refusalToReplace(path); !refusal.empty()) {
            complain("will not rewrite " + display + ": " + refusal);
            return kExitTrouble;
        }
    }
    std::string text;
    if (!readFile(path, text)) {
        complain("cannot read " + display + ": " + systemError());
        return kExitTrouble;
    }
    SourceFile source(std::move(text));
    FormatResult result = formatScript(source);
    for (const FormatNote& note : result.notes) {
        std::cerr << display << ':' << note.line << ": note: " << note.message << '\n';
    }
    // A byte-for-byte comparison: any difference, even in whitespace alone, counts as a change.
    bool changed = result.text != source.text();
    switch (mode) {
    case Mode::Print:
        std::cout << result.text;
        return kExitDone;
    case Mode::Check:
        if (!changed) {
            return kExitDone;
        }
        // When diff could not show the change, a plain line names the file. The result is 1 either
        // way.
        if (!showDiff(display, source.text(), result.text)) {
            std::cout << display << ": would be reformatted\n";
        }
        return kExitWouldChange;
    case Mode::InPlace:
        if (changed) {
            std::string error;
            // Only a changed file is rewritten, so an already formatted file is not touched at
            // all.
            if (!replaceFileContents(path, source.text(), result.text, error)) {
                complain("cannot rewrite " + display + ": " + error);
                return kExitTrouble;
            }
        }
        return kExitDone;
    }
    // Not reached: the switch names every mode.
    return kExitDone;
}

int usageError(std::string_view message) {
    complain(message);
    std::cerr << "Usage: marlun-fmt [--check | -i] FILE...  (marlun-fmt --help for more)\n";
    return kExitTrouble;
}

} // namespace

// "-h", "--help" and "--version" act at once, before any file is read, wherever they stand. Naming
// the same mode twice is allowed. After "--", every argument is a file.
int runFormatCommand(int argc, char** argv) {
    Mode mode = Mode::Print;
    bool modeGiven = false;
    bool optionsDone = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!optionsDone && (arg == "-h" || arg == "--help")) {
            std::cout << kHelp;
            return kExitDone;
        }
        if (!optionsDone && arg == "--version") {
            std::cout << "marlun-fmt " << kMarlunVersion << "\n";
            return kExitDone;
        }
        if (!optionsDone && (arg == "-i" || arg == "--check")) {
            Mode wanted = arg == "-i" ? Mode::InPlace : Mode::Check;
            if (modeGiven && wanted != mode) {
                return usageError("-i and --check exclude each other");
            }
            mode = wanted;
            modeGiven = true;
        } else if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + std::string(arg));
        } else {
            files.emplace_back(arg);
        }
    }
    if (files.empty()) {
        return usageError("no file given (use - for standard input)");
    }
    // Checked before any file is handled, so a bad command line leaves every file unchanged.
    if (mode == Mode::InPlace) {
        for (const std::string& file : files) {
            if (file == "-") {
                return usageError("-i cannot rewrite standard input");
            }
        }
    }
    // Every file is handled even after one fails. The worst code wins: files giving 1, 2 and 0 end
    // with 2.
    int code = kExitDone;
    for (const std::string& file : files) {
        // Running out of memory leaves through the tool's contract (host/tool.h).
        code = std::max(code, formatFile(file, mode));
    }
    return code;
}

} // namespace marlun
