// Rewriting a file in place on POSIX systems.
#include "format/replace_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marlun {

namespace {

std::string systemError(int error) {
    return std::strerror(error);
}

// The file a path names, through symbolic links.
std::string resolved(const std::string& path) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        std::string target = real;
        std::free(real);
        return target;
    }
    return path;
}

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

// While a file is being rewritten: the signals that end a process from a terminal wait, so that
// an interrupted run leaves neither a half file nor a temporary one behind, and going past a
// file-size limit fails the write (EFBIG) instead of ending the process.
class QuietSignals {
  public:
    QuietSignals() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            sigaddset(&blocked, signal);
        }
        ::sigprocmask(SIG_BLOCK, &blocked, &previous);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &previousFileSize);
    }
    ~QuietSignals() {
        ::sigaction(SIGXFSZ, &previousFileSize, nullptr);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    }
    QuietSignals(const QuietSignals&) = delete;
    QuietSignals& operator=(const QuietSignals&) = delete;

  private:
    sigset_t previous{};
    struct sigaction previousFileSize {};
};

// Writes text over the file's own bytes, for a file with several names: every name sees the new
// text. When that fails, the old bytes are put back (they fit where they were).
bool writeThrough(const std::string& target, std::string_view old, std::string_view text,
                  std::string& error) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = systemError(errno);
        return false;
    }
    int failure = writeAll(fd, text);
    if (failure == 0 && ::ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
        failure = errno;
    }
    if (failure == 0 && ::fsync(fd) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        bool restored = ::lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, old) == 0 &&
                        ::ftruncate(fd, static_cast<off_t>(old.size())) == 0;
        error = systemError(failure) +
                (restored ? " (the file is as it was)" : " (the file could not be restored)");
    }
    if (::close(fd) != 0 && failure == 0) {
        failure = errno;
        error = systemError(failure);
    }
    return failure == 0;
}

} // namespace

std::string refusalToReplace(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return systemError(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return "not a regular file";
    }
    if (::access(path.c_str(), W_OK) != 0) {
        return "not writable by you (" + systemError(errno) + ")";
    }
    // The super-user may write anything: a file that no one may write is still left alone.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return "the file is read-only";
    }
    if (info.st_uid != ::geteuid() && ::geteuid() != 0) {
        return "the file belongs to another user";
    }
    return "";
}

bool replaceFileContents(const std::string& path, std::string_view old, std::string_view text,
                         std::string& error) {
    std::string target = resolved(path);
    QuietSignals quiet;
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        error = systemError(errno);
        return false;
    }
    if (info.st_nlink > 1) {
        return writeThrough(target, old, text, error);
    }
    std::size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = folder + "/." + name + ".marlun-fmt-XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot create a temporary file in " + folder + ": " + systemError(errno);
        return false;
    }
    int failure = writeAll(fd, text);
    // Owner and group first: changing them clears the set-ID bits, which the mode then sets.
    if (failure == 0 && ::fchown(fd, info.st_uid, info.st_gid) != 0) {
        failure = errno;
        error = "its owner or group cannot be kept (" + systemError(failure) + ")";
    }
    if (failure == 0 && ::fchmod(fd, info.st_mode & 07777) != 0) {
        failure = errno;
    }
    struct stat copy {};
    if (failure == 0 && (::fstat(fd, &copy) != 0 || (copy.st_mode & 07777) != (info.st_mode & 07777))) {
        failure = EPERM;
        error = "its mode bits cannot be kept";
    }
    if (failure == 0 && ::fsync(fd) != 0) {
        failure = errno;
    }
    if (::close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        ::unlink(temporary.c_str());
        if (error.empty()) {
            error = systemError(failure);
        }
        return false;
    }
    return true;
}

} // namespace marlun
