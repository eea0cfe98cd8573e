// An open document's text, and positions in it as the protocol counts them: lines ended by LF,
// CR LF or a lone CR, characters counted in UTF-8 bytes, UTF-16 units or code points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marlun {

enum class PositionEncoding { Utf8, Utf16, Utf32 };

struct Position {
    std::uint32_t line;
    std::uint32_t character;
};

/// Counts the units of `text` in the encoding; a byte that begins no well-formed UTF-8 sequence
/// counts as one character of its own.
std::size_t countUnits(std::string_view text, PositionEncoding encoding);

/// The byte offset in `line` of `units` characters; past its end, the end. A count that falls
/// inside a character gives the start of that character.
std::size_t byteColumn(std::string_view line, std::size_t units, PositionEncoding encoding);

class TextDocument {
  public:
    explicit TextDocument(std::string text = {});

    const std::string& text() const { return content; }
    std::uint32_t lineCount() const { return static_cast<std::uint32_t>(lineStarts.size()); }
    /// Line `line` without its line end.
    std::string_view lineText(std::uint32_t line) const;

    /// The byte offset of a position; a line past the end gives the end of the text, a character
    /// past the end of its line the end of the line.
    std::size_t offsetAt(Position position, PositionEncoding encoding) const;
    /// The position of a byte offset (one inside a line end or a character moves to its start).
    Position positionAt(std::size_t offset, PositionEncoding encoding) const;

    /// Replaces bytes [begin, end) by `with`.
    void replace(std::size_t begin, std::size_t end, std::string_view with);
    void assign(std::string text);

  private:
    void findLines(std::size_t from);

    std::string content;
    std::vector<std::size_t> lineStarts; // byte offset of every line's start
};

} // namespace marlun
