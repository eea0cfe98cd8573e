// Positions in a document's text.
#include "lsp/text.h"

#include <algorithm>

namespace marlun {

namespace {

bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The length in bytes of the character starting at text[i] (1 for a byte that begins no
// well-formed sequence), and whether it lies beyond the Basic Multilingual Plane.
std::size_t characterLength(std::string_view text, std::size_t i, bool& astral) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80                 ? 1
                         : c >= 0xC2 && c <= 0xDF ? 2
                         : c >= 0xE0 && c <= 0xEF ? 3
                         : c >= 0xF0 && c <= 0xF4 ? 4
                                                  : 1;
    if (length > text.size() - i) {
        length = 1;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (!continuation(static_cast<unsigned char>(text[i + k]))) {
            length = 1;
            break;
        }
    }
    astral = length == 4;
    return length;
}

std::size_t unitsOf(std::size_t length, bool astral, PositionEncoding encoding) {
    switch (encoding) {
    case PositionEncoding::Utf8:
        return length;
    case PositionEncoding::Utf16:
        return astral ? 2 : 1;
    case PositionEncoding::Utf32:
        return 1;
    }
    return 1;
}

// The start of the character that holds byte `column`.
std::size_t characterStart(std::string_view text, std::size_t column) {
    std::size_t i = 0;
    while (i < column) {
        bool astral = false;
        std::size_t length = characterLength(text, i, astral);
        if (i + length > column) {
            break;
        }
        i += length;
    }
    return i;
}

bool plainAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::size_t countUnits(std::string_view text, PositionEncoding encoding) {
    if (encoding == PositionEncoding::Utf8 || plainAscii(text)) {
        return text.size();
    }
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        bool astral = false;
        std::size_t length = characterLength(text, i, astral);
        units += unitsOf(length, astral, encoding);
        i += length;
    }
    return units;
}

std::size_t byteColumn(std::string_view line, std::size_t units, PositionEncoding encoding) {
    if (plainAscii(line)) {
        return std::min(units, line.size());
    }
    std::size_t i = 0;
    while (i < line.size()) {
        bool astral = false;
        std::size_t length = characterLength(line, i, astral);
        std::size_t step = unitsOf(length, astral, encoding);
        if (step > units) {
            break;
        }
        units -= step;
        i += length;
    }
    return i;
}

TextDocument::TextDocument(std::string text) : content(std::move(text)) {
    findLines(0);
}

void TextDocument::assign(std::string text) {
    content = std::move(text);
    lineStarts.clear();
    findLines(0);
}

std::string_view TextDocument::lineText(std::uint32_t line) const {
    std::size_t begin = lineStarts[line];
    std::size_t end = line + 1 < lineStarts.size() ? lineStarts[line + 1] : content.size();
    std::string_view text = std::string_view(content).substr(begin, end - begin);
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    return text;
}

std::size_t TextDocument::offsetAt(Position position, PositionEncoding encoding) const {
    if (position.line >= lineStarts.size()) {
        return content.size();
    }
    return lineStarts[position.line] +
           byteColumn(lineText(position.line), position.character, encoding);
}

Position TextDocument::positionAt(std::size_t offset, PositionEncoding encoding) const {
    offset = std::min(offset, content.size());
    auto next = std::upper_bound(lineStarts.begin(), lineStarts.end(), offset);
    auto line = static_cast<std::uint32_t>(next - lineStarts.begin() - 1);
    std::string_view text = lineText(line);
    std::size_t column = characterStart(text, std::min(offset - lineStarts[line], text.size()));
    return {line, static_cast<std::uint32_t>(countUnits(text.substr(0, column), encoding))};
}

void TextDocument::replace(std::size_t begin, std::size_t end, std::string_view with) {
    begin = std::min(begin, content.size());
    end = std::clamp(end, begin, content.size());
    content.replace(begin, end - begin, with);
    // A line starts at p after an LF, or after a CR that no LF follows: bytes p - 1 and p decide.
    // So starts before begin stay, starts after end (old offsets) stay moved by the change in
    // length, and only those from begin to the end of the new bytes are read again: an edit
    // costs its own size, not the document's. The start at 0 always stays.
    auto first = std::lower_bound(lineStarts.begin(), lineStarts.end(), std::max<std::size_t>(begin, 1));
    auto last = std::upper_bound(first, lineStarts.end(), end);
    std::size_t changedEnd = begin + with.size();
    for (auto it = last; it != lineStarts.end(); ++it) {
        *it = *it - end + changedEnd;
    }
    std::vector<std::size_t> found;
    for (std::size_t i = begin == 0 ? 0 : begin - 1; i < changedEnd; ++i) {
        char c = content[i];
        if (c == '\n' || (c == '\r' && (i + 1 == content.size() || content[i + 1] != '\n'))) {
            found.push_back(i + 1);
        }
    }
    auto at = lineStarts.erase(first, last);
    lineStarts.insert(at, found.begin(), found.end());
}

void TextDocument::findLines(std::size_t from) {
    if (lineStarts.empty()) {
        lineStarts.push_back(0);
        from = 0;
    }
    for (std::size_t i = from; i < content.size(); ++i) {
        char c = content[i];
        if (c == '\n' || (c == '\r' && (i + 1 == content.size() || content[i + 1] != '\n'))) {
            lineStarts.push_back(i + 1);
        }
    }
}

} // namespace marlun
