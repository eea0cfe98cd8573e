// The server's loop: a thread reads the input as it comes, the main thread answers. Messages
// that arrive together are handled together, so a cancellation reaches a request waiting behind
// it and a burst of changes is checked once.
#include "lsp/serve.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <new>
#include <thread>
#include <vector>

#include "lsp/server.h"
#include "lsp/transport.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace marlun {

namespace {

// How long the server waits for more messages before it works out diagnostics, and the longest it
// puts them off while messages keep coming.
constexpr auto kQuiet = std::chrono::milliseconds(50);
constexpr auto kLongestDelay = std::chrono::milliseconds(1000);

struct Inbox {
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<Frame> frames;
    bool ended = false;
    bool outOfMemory = false; // the reading thread could not keep what it read
};

// Reads what is there, up to `size` bytes; 0 at the end of the input or on an error.
std::size_t readSome(int fd, char* buffer, std::size_t size) {
    while (true) {
#ifdef _WIN32
        int n = _read(fd, buffer, static_cast<unsigned>(size));
#else
        ssize_t n = ::read(fd, buffer, size);
#endif
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            return 0;
        }
    }
}

void readFrames(const std::shared_ptr<Inbox>& inbox, int fd) {
    MessageReader reader;
    std::vector<char> chunk(1 << 16);
    while (true) {
        std::size_t n = readSome(fd, chunk.data(), chunk.size());
        std::vector<Frame> frames;
        if (n > 0) {
            reader.feed(std::string_view(chunk.data(), n));
            while (std::optional<Frame> frame = reader.next()) {
                frames.push_back(std::move(*frame));
            }
        }
        std::lock_guard lock(inbox->mutex);
        for (Frame& frame : frames) {
            inbox->frames.push_back(std::move(frame));
        }
        inbox->ended = n == 0;
        if (!frames.empty() || n == 0) {
            inbox->ready.notify_one();
        }
        if (n == 0) {
            return;
        }
    }
}

// Reads until the input ends; running out of memory ends the input too, and the serving thread
// then leaves the same way.
void readInput(const std::shared_ptr<Inbox>& inbox, int fd) {
    try {
        readFrames(inbox, fd);
    } catch (const std::bad_alloc&) {
        std::lock_guard lock(inbox->mutex);
        inbox->outOfMemory = true;
        inbox->ended = true;
        inbox->ready.notify_one();
    }
}

int writeFailure = 0;

bool writeOutput(Server& server, std::FILE* out) {
    errno = 0;
    bool written = true;
    for (const std::string& message : server.takeOutput()) {
        written = written && std::fwrite(message.data(), 1, message.size(), out) == message.size();
    }
    written = written && std::fflush(out) == 0;
    if (!written && writeFailure == 0) {
        writeFailure = errno != 0 ? errno : EIO;
    }
    return written;
}

bool processAlive(std::int64_t pid) {
#ifdef _WIN32
    (void)pid;
    return true;
#else
    return pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
#endif
}

int serveUntilDone(std::FILE* in, std::FILE* out);

} // namespace

int serve(std::FILE* in, std::FILE* out, int* writeError) {
    int code = serveUntilDone(in, out);
    if (writeError != nullptr) {
        *writeError = writeFailure;
    }
    return code;
}

namespace {

int serveUntilDone(std::FILE* in, std::FILE* out) {
#ifdef _WIN32
    _setmode(_fileno(in), _O_BINARY);
    _setmode(_fileno(out), _O_BINARY);
#endif
    auto inbox = std::make_shared<Inbox>();
    // The reader is left blocked in its read when the server ends; the process ends with it.
    std::thread(readInput, inbox, fileno(in)).detach();

    Server server;
    // When messages were last taken without the diagnostics worked out after them.
    std::optional<std::chrono::steady_clock::time_point> idleDue;
    while (true) {
        std::vector<Frame> batch;
        bool ended = false;
        {
            std::unique_lock lock(inbox->mutex);
            // A burst of messages (keystrokes in a big document) is taken whole before the
            // diagnostics are worked out, so that they are worked out once, from the newest text:
            // the server waits a moment for more before it does.
            if (inbox->frames.empty() && !inbox->ended && idleDue &&
                std::chrono::steady_clock::now() - *idleDue < kLongestDelay) {
                inbox->ready.wait_for(lock, kQuiet,
                                      [&] { return !inbox->frames.empty() || inbox->ended; });
            }
            if (inbox->frames.empty() && !inbox->ended) {
                lock.unlock();
                server.idle();
                idleDue.reset();
                if (!writeOutput(server, out)) {
                    return server.exitCode();
                }
                lock.lock();
                while (inbox->frames.empty() && !inbox->ended) {
                    if (!inbox->ready.wait_for(lock, std::chrono::seconds(3), [&] {
                            return !inbox->frames.empty() || inbox->ended;
                        })) {
                        std::optional<std::int64_t> client = server.clientProcess();
                        if (client && !processAlive(*client)) {
                            return server.exitCode();
                        }
                    }
                }
            }
            batch.swap(inbox->frames);
            ended = inbox->ended;
            if (inbox->outOfMemory) {
                throw std::bad_alloc();
            }
        }
        server.receive(batch);
        if (!idleDue) {
            idleDue = std::chrono::steady_clock::now();
        }
        if (!writeOutput(server, out) || server.exited()) {
            return server.exitCode();
        }
        if (ended && batch.empty()) {
            // The input is over; the output may still be read.
            server.idle();
            writeOutput(server, out);
            return server.exitCode();
        }
    }
}

} // namespace

} // namespace marlun
