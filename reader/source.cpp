// Reading a whole script for the tools, with the same lexer and block gathering as the
// interpreter.
#include "reader/source.h"

#include "reader/lexer.h"

namespace marlun {

namespace {

// The length of the UTF-8 sequence at text[i] and the character it encodes; 0 when the bytes
// there are no valid sequence.
std::size_t decodeUtf8(std::string_view text, std::size_t i, char32_t& character) {
    // Reading bytes as unsigned char keeps the range tests below correct where char is signed.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    // Lead bytes from 0x80 to 0xC1 are refused at once: 0x80 to 0xBF are continuation bytes, and
    // 0xC0 and 0xC1 could only start an overlong two-byte form. Leads from 0xF5 up could only
    // encode values past 0x10FFFF.
    std::size_t length = lead < 0x80                   ? 1
                         : lead >= 0xC2 && lead < 0xE0 ? 2
                         : lead >= 0xE0 && lead < 0xF0 ? 3
                         : lead >= 0xF0 && lead < 0xF5 ? 4
                                                       : 0;
    // A sequence cut short by the end of the text yields 0 without reading past the end.
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    // The mask keeps the lead's payload bits, for example 0x1F for length 2. Traced for E2 82 AC:
    // 0xE2 & 0x0F is 2, then (2 << 6) | 0x02 is 0x82, then (0x82 << 6) | 0x2C is 0x20AC.
    character = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        character = (character << 6) | (byte(i + k) & 0x3F);
    }
    // Indexed by length. E0 80 80 decodes to 0, which is below 0x800, so it is refused as
    // overlong.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (character < kSmallest[length] || character > 0x10FFFF ||
        (character >= 0xD800 && character <= 0xDFFF)) {
        return 0; // overlong, beyond Unicode, or a surrogate
    }
    return length;
}

// Only valid characters reach this test, and tab, CR and the ASCII controls are caught before it
// in showInvisible.
bool unseen(char32_t c) {
    return c == 0xA0 || c == 0xAD || c == 0x34F || c == 0x61C || c == 0x180E ||
           (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
           (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0x80 && c < 0xA0);
}

} // namespace

std::string showInvisible(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    static constexpr char kUpperHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t length = decodeUtf8(text, i, c);
        // An invalid byte is shown alone and decoding starts again at the next byte. A lone 0xC3
        // at the end of the text becomes \xc3.
        if (length == 0) {
            auto b = static_cast<unsigned char>(text[i]);
            shown += "\\x";
            shown += kHex[b >> 4];
            shown += kHex[b & 15];
            ++i;
            continue;
        }
        if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            shown += "\\x";
            shown += kHex[c >> 4];
            shown += kHex[c & 15];
        } else if (unseen(c)) {
            shown += "<U+";
            // Characters up to 0xFFFF get four upper-case digits, for example 0xFEFF becomes
            // <U+FEFF>.
            for (int shift = c > 0xFFFF ? 16 : 12; shift >= 0; shift -= 4) {
                shown += kUpperHex[(c >> shift) & 15];
            }
            shown += '>';
        } else {
            // Visible characters are copied as their original bytes.
            shown.append(text.substr(i, length));
        }
        i += length;
    }
    return shown;
}

SourceFile::SourceFile(std::string text) : source(std::move(text)) {
    std::vector<std::string_view> split = splitSourceLines(withoutByteOrderMark(source));
    lines.reserve(split.size());
    std::vector<Statement> statements;
    std::string scratch;
    for (std::size_t i = 0; i < split.size(); ++i) {
        std::size_t before = tokens.size();
        // columns holds two numbers per word, so half its size is the index of this line's first
        // word.
        auto wordsBefore = static_cast<std::uint32_t>(columns.size() / 2);
        tokens.appendSourceLine(split[i], static_cast<std::uint32_t>(i + 1), &columns);
        SourceLine line{split[i], static_cast<std::uint32_t>(split[i].size()), kNoLine};
        // The comment column comes from a second walk only on lines that have a '#'.
        if (split[i].find('#') != std::string_view::npos) {
            scratch.clear();
            // The callback ignores every word and scratch takes the text. Only scanLine's return
            // value is kept, and it is used as the comment column.
            line.comment = static_cast<std::uint32_t>(
                scanLine(split[i], scratch, [](std::size_t, std::uint32_t, std::uint32_t) {}));
        }
        // The program grows only when the line had words; blank and comment-only lines keep
        // kNoLine. firstWord therefore stays indexed by program line.
        if (tokens.size() > before) {
            line.programLine = static_cast<std::uint32_t>(before);
            firstWord.push_back(wordsBefore);
            statements.push_back(statementOf(tokens, before));
        }
        lines.push_back(line);
    }
    // The block structure is built after every line is read, because matching an end needs the
    // whole program.
    structure = BlockStructure(std::move(statements));
    layout = buildOutline(structure);
}

} // namespace marlun
