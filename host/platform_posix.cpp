// The host's platform interface on POSIX systems.
#include "host/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

namespace {

constexpr std::uint64_t kUnlimited = UINT64_MAX;
constexpr std::size_t kFolderSize = 4096;

// Reads a small file of /proc or /sys into buffer, NUL-terminated; false when it cannot. Nothing
// is allocated: this runs before anything else.
bool readSmallFile(const char* path, char* buffer, std::size_t size) {
    Descriptor file{::open(path, O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        return false;
    }
    std::size_t used = 0;
    while (used + 1 < size) {
        ssize_t got = ::read(file.fd, buffer + used, size - 1 - used);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    buffer[used] = '\0';
    return used > 0;
}

// The number at the start of text ("max" and anything else that is no number: unlimited).
std::uint64_t leadingNumber(const char* text) {
    if (*text < '0' || *text > '9') {
        return kUnlimited;
    }
    return std::strtoull(text, nullptr, 10);
}

// The value of the line "key N" of a memory.stat or of /proc/meminfo ("Key: N kB"), or 0.
std::uint64_t statField(const char* text, const char* key) {
    std::size_t length = std::strlen(key);
    for (const char* line = text; *line != '\0';) {
        if (std::strncmp(line, key, length) == 0 && (line[length] == ' ' || line[length] == ':')) {
            const char* value = line + length + 1;
            while (*value == ' ') {
                ++value;
            }
            return leadingNumber(value);
        }
        const char* next = std::strchr(line, '\n');
        if (next == nullptr) {
            break;
        }
        line = next + 1;
    }
    return 0;
}

// What one control group still lets its processes take: its limit less what they hold, not
// counting the file cache the kernel gives back before it kills; kUnlimited without a limit.
std::uint64_t groupRoom(const char* folder, bool unified) {
    char path[kFolderSize + 32];
    char text[8192];
    std::snprintf(path, sizeof path, "%s/%s", folder,
                  unified ? "memory.max" : "memory.limit_in_bytes");
    if (!readSmallFile(path, text, sizeof text)) {
        return kUnlimited;
    }
    std::uint64_t limit = leadingNumber(text);
    // Version 1 writes "no limit" as a huge number rounded to pages.
    if (limit >= (kUnlimited >> 2)) {
        return kUnlimited;
    }
    std::snprintf(path, sizeof path, "%s/%s", folder,
                  unified ? "memory.current" : "memory.usage_in_bytes");
    std::uint64_t used = readSmallFile(path, text, sizeof text) ? leadingNumber(text) : 0;
    if (used == kUnlimited) {
        used = 0;
    }
    std::snprintf(path, sizeof path, "%s/memory.stat", folder);
    if (readSmallFile(path, text, sizeof text)) {
        std::uint64_t cache = unified ? statField(text, "active_file") + statField(text, "inactive_file")
                                      : statField(text, "total_active_file") +
                                            statField(text, "total_inactive_file");
        used -= std::min(cache, used);
    }
    return limit > used ? limit - used : 0;
}

// The least room of the process's control group and every group above it, in the hierarchy
// mounted at root: cgroup version 2 (unified) or version 1's memory controller.
std::uint64_t hierarchyRoom(const char* root, const char* groupPath, bool unified) {
    char folder[kFolderSize];
    std::uint64_t room = kUnlimited;
    std::size_t length = std::strlen(groupPath);
    // From the group itself up to the root of the mount. In a container the mount's root may be
    // the group itself, so every level that exists is read.
    while (true) {
        int written =
            std::snprintf(folder, sizeof folder, "%s%.*s", root, static_cast<int>(length), groupPath);
        if (written > 0 && static_cast<std::size_t>(written) < sizeof folder) {
            room = std::min(room, groupRoom(folder, unified));
        }
        if (length == 0) {
            break;
        }
        while (length > 0 && groupPath[length - 1] != '/') {
            --length;
        }
        if (length > 0) {
            --length; // the slash
        }
    }
    return room;
}

// What the control groups of the process still let it take (kUnlimited when none limits it).
std::uint64_t controlGroupRoom() {
    char text[4096];
    if (!readSmallFile("/proc/self/cgroup", text, sizeof text)) {
        return kUnlimited;
    }
    std::uint64_t room = kUnlimited;
    // Lines "ID:CONTROLLERS:PATH": version 2 has the ID 0 and no controllers.
    for (char* line = text; *line != '\0';) {
        char* end = std::strchr(line, '\n');
        if (end != nullptr) {
            *end = '\0';
        }
        char* firstColon = std::strchr(line, ':');
        char* secondColon = firstColon ? std::strchr(firstColon + 1, ':') : nullptr;
        if (secondColon != nullptr) {
            *secondColon = '\0';
            const char* controllers = firstColon + 1;
            const char* path = secondColon + 1;
            if (std::strcmp(path, "/") == 0) {
                path = "";
            }
            if (*controllers == '\0') {
                room = std::min(room, hierarchyRoom("/sys/fs/cgroup", path, true));
                room = std::min(room, hierarchyRoom("/sys/fs/cgroup/unified", path, true));
            } else {
                // The memory controller, alone or among others in one hierarchy.
                for (const char* name = controllers; name != nullptr;) {
                    if (std::strncmp(name, "memory", 6) == 0 && (name[6] == ',' || name[6] == '\0')) {
                        room = std::min(room, hierarchyRoom("/sys/fs/cgroup/memory", path, false));
                        break;
                    }
                    name = std::strchr(name, ',');
                    name = name ? name + 1 : nullptr;
                }
            }
        }
        if (end == nullptr) {
            break;
        }
        line = end + 1;
    }
    return room;
}

// Memory the machine can still give without taking it from others: MemAvailable.
std::uint64_t availableMemory() {
    char text[8192];
    if (!readSmallFile("/proc/meminfo", text, sizeof text)) {
        return kUnlimited;
    }
    std::uint64_t kib = statField(text, "MemAvailable");
    return kib == 0 || kib == kUnlimited ? kUnlimited : kib * 1024;
}

// The address space the process already has mapped.
[[maybe_unused]] std::uint64_t mappedNow() {
    char text[256];
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (!readSmallFile("/proc/self/statm", text, sizeof text) || pageSize <= 0) {
        return 0;
    }
    std::uint64_t pages = leadingNumber(text);
    return pages == kUnlimited ? 0 : pages * static_cast<std::uint64_t>(pageSize);
}

// What the process may still take: the least of the machine's physical memory, what is available
// on it now and what its control groups allow.
[[maybe_unused]] std::uint64_t memoryRoom() {
    std::uint64_t room = kUnlimited;
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        room = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    }
    return std::min({room, controlGroupRoom(), availableMemory()});
}

} // namespace

// Without a cap, the kernel kills a process that grows past what the machine or its control
// group can give instead of failing its allocation. The cap is the address space the process
// has at its start plus the least of the machine's physical memory, what is available on it now
// and what the control groups of the process still allow: the address space a process maps is
// never less than what it holds, so it fails an allocation before the kernel steps in. Sanitizer
// runtimes reserve huge address ranges up front, so sanitized builds keep the default.
void capMemory() {
#ifndef MARLUN_SANITIZED
    std::uint64_t room = memoryRoom();
    if (room == kUnlimited) {
        return;
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) {
        return;
    }
    std::uint64_t cap = mappedNow() + room;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > cap) {
        limit.rlim_cur = static_cast<rlim_t>(cap);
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
