// The language server: takes framed messages in, gives framed messages out, and keeps the open
// documents. It neither reads nor writes a stream itself, so tests and the fuzz target drive it
// directly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lsp/transport.h"

namespace marlun {

class Server {
  public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    /// Handles frames in order. A request that a $/cancelRequest among them (or before them)
    /// cancels is answered as cancelled.
    void receive(std::span<const Frame> frames);
    /// Publishes the diagnostics of documents changed since the last call; the loop calls this
    /// when no message is waiting, so a burst of changes is checked once.
    void idle();
    /// The messages to send, framed, in order; taking them empties the list.
    std::vector<std::string> takeOutput();

    /// Whether the client asked the server to end (the exit notification).
    bool exited() const;
    /// The process's exit code if it ended now: 0 after a shutdown request, else 1.
    int exitCode() const;
    /// The client's process id from initialize, when it gave one.
    std::optional<std::int64_t> clientProcess() const;

  private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace marlun
