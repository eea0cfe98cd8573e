// Reading and writing framed messages.
#include "lsp/transport.h"

#include <algorithm>
#include <cstdint>

namespace marlun {

namespace {

// A header block longer than this without its blank line is no header.
constexpr std::size_t kMaxHeader = 8192;
constexpr std::string_view kLengthName = "content-length:";

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::size_t findNoCase(std::string_view text, std::string_view word) {
    auto it = std::search(text.begin(), text.end(), word.begin(), word.end(),
                          [](char a, char b) { return lower(a) == lower(b); });
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

bool tokenChar(char c) {
    return c > ' ' && c < 127 && c != ':';
}

struct HeaderLine {
    std::string_view name;
    std::string_view value;
};

std::optional<HeaderLine> splitHeaderLine(std::string_view line) {
    std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos ||
        !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), tokenChar)) {
        return std::nullopt;
    }
    std::string_view value = line.substr(colon + 1);
    std::size_t first = value.find_first_not_of(" \t");
    std::size_t last = value.find_last_not_of(" \t");
    value = first == std::string_view::npos ? std::string_view()
                                            : value.substr(first, last - first + 1);
    return HeaderLine{line.substr(0, colon), value};
}

// Calls onLine for every line of a header block; false when one refuses. Lines end with CR LF,
// or with a bare line feed as some clients send them.
template <class OnLine> bool eachLine(std::string_view block, OnLine&& onLine) {
    while (true) {
        std::size_t end = block.find('\n');
        std::string_view line = block.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!onLine(line)) {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        block.remove_prefix(end + 1);
    }
}

// Where the blank line that ends a header block is: the block is text[0, end) and the body
// starts at `body`. A blank line is a line feed, with or without a carriage return before it,
// right after the line feed of the last header line.
struct HeaderEnd {
    std::size_t end;
    std::size_t body;
};

std::optional<HeaderEnd> findHeaderEnd(std::string_view text) {
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
        std::size_t end = i > 0 && text[i - 1] == '\r' ? i - 1 : i;
        if (i + 1 < text.size() && text[i + 1] == '\n') {
            return HeaderEnd{end, i + 2};
        }
        if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
            return HeaderEnd{end, i + 3};
        }
    }
    return std::nullopt;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

void MessageReader::feed(std::string_view bytes) {
    buffer.append(bytes);
}

std::optional<Frame> MessageReader::next() {
    while (true) {
        std::size_t available = buffer.size() - at;
        if (state == State::Skip) {
            std::size_t n = std::min(remaining, available);
            at += n;
            remaining -= n;
            if (remaining > 0) {
                compact();
                return std::nullopt;
            }
            state = State::Header;
            continue;
        }
        if (state == State::Body) {
            if (available < remaining) {
                compact();
                return std::nullopt;
            }
            Frame frame{Frame::Kind::Message, buffer.substr(at, remaining)};
            at += remaining;
            state = State::Header;
            compact();
            return frame;
        }
        if (available == 0) {
            compact();
            return std::nullopt;
        }
        std::optional<Frame> frame = readHeader();
        if (frame || state == State::Header) {
            compact();
            return frame;
        }
    }
}

// Takes one header block when the whole of it is there. Returns a Malformed frame for bytes it
// refuses; nothing when it needs more bytes or has started a body.
std::optional<Frame> MessageReader::readHeader() {
    std::string_view rest = std::string_view(buffer).substr(at);
    std::optional<HeaderEnd> headerEnd = findHeaderEnd(rest);
    if (!headerEnd) {
        if (rest.size() <= kMaxHeader) {
            return std::nullopt;
        }
        // Keep what may be the start of a header still arriving; drop the rest.
        std::size_t k = findNoCase(rest, kLengthName);
        std::size_t drop =
            k != std::string_view::npos && k > 0 ? k : rest.size() - kLengthName.size();
        at += drop;
        return Frame{Frame::Kind::Malformed,
                     std::to_string(drop) + " bytes without a message header"};
    }
    std::string_view block = rest.substr(0, headerEnd->end);

    // A header may follow bytes that belong to no message (the body of one whose header was
    // refused, say): read from where it starts.
    std::size_t k = findNoCase(block, kLengthName);
    if (k != std::string_view::npos && k > 0) {
        bool afterHeaders = k >= 1 && block[k - 1] == '\n' &&
                            eachLine(block.substr(0, k - 1), [](std::string_view line) {
                                return splitHeaderLine(line).has_value();
                            });
        if (!afterHeaders) {
            at += k;
            return Frame{Frame::Kind::Malformed, std::to_string(k) + " bytes outside any message"};
        }
    }

    at += headerEnd->body;
    std::optional<std::uint64_t> length;
    bool readable = eachLine(block, [&](std::string_view line) {
        std::optional<HeaderLine> header = splitHeaderLine(line);
        if (!header) {
            return false;
        }
        if (!sameName(header->name, kLengthName.substr(0, kLengthName.size() - 1))) {
            return true; // Content-Type and others change nothing
        }
        std::string_view digits = header->value;
        if (digits.empty() || digits.size() > 18 ||
            !std::all_of(digits.begin(), digits.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        std::uint64_t value = 0;
        for (char c : digits) {
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (length && *length != value) {
            return false;
        }
        length = value;
        return true;
    });
    if (!readable || !length) {
        return Frame{Frame::Kind::Malformed, "a message header without a usable Content-Length"};
    }
    remaining = static_cast<std::size_t>(*length);
    if (*length > maxBody) {
        state = State::Skip;
        return Frame{Frame::Kind::Malformed, "a message of " + std::to_string(*length) +
                                                 " bytes, over the limit of " +
                                                 std::to_string(maxBody)};
    }
    state = State::Body;
    return std::nullopt;
}

void MessageReader::compact() {
    if (at == buffer.size()) {
        buffer.clear();
        at = 0;
    } else if (at > 65536 && at > buffer.size() / 2) {
        buffer.erase(0, at);
        at = 0;
    }
}

std::string frameMessage(std::string_view body) {
    std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

} // namespace marlun
