// The base protocol of the language server: messages framed by a Content-Length header.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace marlun {

/// What the reader took from the stream: a message body, or a run of bytes that frames none.
struct Frame {
    enum class Kind { Message, Malformed };
    Kind kind;
    std::string text; // the body of a message, or why the bytes were refused
};

/// Splits a byte stream into message bodies. Bytes come in pieces of any size; a header without
/// a usable Content-Length, bytes outside any message and bodies over the size limit are each
/// reported once as Malformed, after which reading picks up at the next header.
class MessageReader {
  public:
    static constexpr std::size_t kDefaultMaxBody = 64u << 20;

    explicit MessageReader(std::size_t limit = kDefaultMaxBody) : maxBody(limit) {}

    void feed(std::string_view bytes);
    /// The next complete frame, or nothing until more bytes come.
    std::optional<Frame> next();
    /// Whether bytes of an unfinished message are held (at the end of the stream: it was cut).
    bool pending() const { return state != State::Header || at < buffer.size(); }

  private:
    enum class State { Header, Body, Skip };

    std::optional<Frame> readHeader();
    void compact();

    std::size_t maxBody;
    std::string buffer;
    std::size_t at = 0; // bytes of buffer already taken
    State state = State::Header;
    std::size_t remaining = 0; // bytes of the body to take (Body) or to drop (Skip)
};

/// A message body with its header, ready to write.
std::string frameMessage(std::string_view body);

} // namespace marlun
