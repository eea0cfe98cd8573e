// marlun-dap: a debug adapter over standard input and output. One thread reads and frames the
// client's messages; the session thread answers them and runs the script, answering requests
// from inside the debugging engine's hooks while the script is stopped, waiting for input or
// running. The reader touches nothing of the script's: it queues messages and raises the
// engine's atomic flags for pause and terminate.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace marlun::dap {

/// Splits bytes into messages framed by a Content-Length header.
class Framer {
  public:
    /// A message body, or a reason why bytes were refused.
    struct Piece {
        bool malformed = false;
        std::string text;
    };
    void feed(std::string_view bytes) { buffer.append(bytes); }
    /// The next whole piece, or nothing until more bytes come.
    std::optional<Piece> next();

  private:
    std::string buffer;
    std::size_t skip = 0; // bytes of a refused body still to drop
};

class Session;

/// The adapter: give it bytes from the client and it writes messages through `write`.
class Adapter {
  public:
    /// write takes a whole framed message; it is called from both threads, one at a time.
    explicit Adapter(std::function<void(std::string_view)> write);
    ~Adapter();
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    /// Called by the reading thread with bytes as they arrive.
    void receive(std::string_view bytes);
    /// Called by the reading thread at the end of the input: the session ends.
    void inputEnded();
    /// Runs the session on the calling thread until the client disconnects or the input ends.
    void serve();

  private:
    void accept(const std::string& body);

    std::unique_ptr<Session> session;
    Framer framer;
};

/// Serves the client on standard input and output until it disconnects or the input ends, with
/// a thread of its own reading the input; returns the exit code.
int runAdapter();

} // namespace marlun::dap
