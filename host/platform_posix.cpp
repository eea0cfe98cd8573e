// The host's platform interface on POSIX systems.
#include "host/platform.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) ||                         \
    __has_feature(thread_sanitizer)
#define MARLUN_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MARLUN_SANITIZED 1
#endif

namespace marlun::platform {

namespace {

std::atomic<int>* stopFlag = nullptr;
constexpr int kStopSignals[] = {SIGINT, SIGTERM};

void onStopSignal(int number) {
    // Only a lock-free atomic and async-signal-safe calls here.
    if (stopFlag->exchange(number) != 0) {
        ::signal(number, SIG_DFL); // asked twice: end now
        ::raise(number);
    }
}

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : kStopSignals) {
        sigaddset(&set, number);
    }
    return set;
}

// Closes a descriptor when it goes out of scope, also when an allocation throws.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

// Without a cap, the kernel may kill a process that grows past the machine's memory instead of
// failing its allocation. Sanitizer runtimes reserve huge address ranges up front, so sanitized
// builds keep the default.
void capMemory() {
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

void ignoreBrokenPipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

void installStopHandlers(std::atomic<int>& stop) {
    stopFlag = &stop;
    for (int number : kStopSignals) {
        struct sigaction previous {};
        if (::sigaction(number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: a read or a wait returns to look at the flag
        ::sigaction(number, &action, nullptr);
    }
}

void endBySignal(int number) {
    ::signal(number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, number);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(number);
    ::_exit(128 + number); // only if the signal did not end the process
}

bool readFile(const char* path, const std::function<void(std::string_view)>& onBlock,
              const std::atomic<int>& stop) {
    Descriptor file{::open(path, O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        return false;
    }
    // On the heap: nothing large on the machine stack.
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    std::unique_ptr<char[]> block(new char[kBlock]);
    while (stop.load() == 0) {
        ssize_t got = ::read(file.fd, block.get(), kBlock);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break; // the end, or a read error, ends the reading phase
        }
        onBlock(std::string_view(block.get(), static_cast<std::size_t>(got)));
    }
    return true;
}

int writeAll(Stream stream, const char* data, std::size_t size) {
    int fd = static_cast<int>(stream);
    while (size > 0) {
        ssize_t put = ::write(fd, data, size);
        if (put > 0) {
            data += put;
            size -= static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking descriptor that is full: wait until it takes more.
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, -1);
            continue;
        }
        return put < 0 ? errno : EIO;
    }
    return 0;
}

long readSome(char* data, std::size_t size, const std::atomic<int>& stop) {
    // The stop signals stay blocked except inside pselect, so one that arrives after the flag
    // was read still wakes the wait instead of being missed.
    sigset_t blocked = stopSignalSet();
    sigset_t original;
    ::pthread_sigmask(SIG_BLOCK, &blocked, &original);
    long got = -1;
    while (stop.load() == 0) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(0, &readable);
        if (::pselect(1, &readable, nullptr, nullptr, nullptr, &original) < 0 && errno == EINTR) {
            continue;
        }
        got = static_cast<long>(::read(0, data, size));
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        break;
    }
    ::pthread_sigmask(SIG_SETMASK, &original, nullptr);
    return got;
}

bool isTerminal(Stream stream) {
    return ::isatty(static_cast<int>(stream)) == 1;
}

const char* errorText(int error) {
    return std::strerror(error);
}

} // namespace marlun::platform
