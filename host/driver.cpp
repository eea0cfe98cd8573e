// The command-line driver: the only place that writes host messages and picks the exit code.
#include "host/driver.h"

#include <csignal>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "interp/interpreter.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define MARLUN_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MARLUN_SANITIZED 1
#endif

namespace marlun {

namespace {

constexpr int kExitRun = 0;
constexpr int kExitNoScript = 1;
constexpr int kExitOutOfMemory = 3;

void waitForEnter() {
    std::cout.flush();
    std::cin.get();
}

// Reads the whole file; false when it cannot be opened for reading (a directory cannot).
bool readScript(const char* path, std::string& text) {
    int fd = ::open(path, O_RDONLY);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return false;
    }
    char chunk[1 << 16];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0) {
            break; // the end, or a read error, ends the reading phase
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

// Without a cap, the kernel may kill a process that grows past the machine's memory instead of
// failing its allocation. Capping the address space at the physical memory turns that into a
// failed allocation, reported as running out of memory. Sanitizer runtimes reserve huge address
// ranges up front, so sanitized builds keep the default.
void capAddressSpace() {
#ifndef MARLUN_SANITIZED
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return;
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) {
        return;
    }
    auto physical = static_cast<rlim_t>(pages) * static_cast<rlim_t>(pageSize);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > physical) {
        limit.rlim_cur = physical;
        ::setrlimit(RLIMIT_AS, &limit);
    }
#endif
}

// What the script printed before memory ran out still reaches standard output; flushing
// allocates nothing.
int reportOutOfMemory(Interpreter& interpreter) {
    interpreter.flushOutput();
    std::cerr << "marlun: out of memory\n";
    return kExitOutOfMemory;
}

} // namespace

int runCommandLine(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::signal(SIGPIPE, SIG_IGN); // a closed output pipe must not kill the run
    if (argc < 2) {
        std::cout << "Usage: marlun [script.mrl]\n"
                  << "Press Enter to exit...";
        waitForEnter();
        return kExitNoScript;
    }
    std::string text;
    if (!readScript(argv[1], text)) {
        std::cout << "Error: Could not open file " << argv[1] << "\n"
                  << "Press Enter to exit...";
        waitForEnter();
        return kExitNoScript;
    }
    capAddressSpace();
    Interpreter interpreter(std::cin, std::cout,
                            RunOptions{.terminal = ::isatty(STDOUT_FILENO) == 1});
    try {
        std::vector<std::string_view> lines = splitSourceLines(text);
        Program program = interpreter.tokenizeProgram(lines);
        interpreter.execute(program);
        interpreter.flushOutput();
    } catch (const std::bad_alloc&) {
        return reportOutOfMemory(interpreter);
    } catch (const std::length_error&) {
        return reportOutOfMemory(interpreter);
    }
    std::cout << "\n--------------------------------\n"
              << "Script finished. Press Enter to exit...";
    waitForEnter();
    return kExitRun;
}

} // namespace marlun
