// Token lines and the tokenized form of a whole script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reader/statements.h"

namespace marlun {

/// The tokens of one source line, in order. A token may be empty or hold spaces and '#'
/// (from a quoted run); it never holds a double quote.
using TokenLine = std::vector<std::string>;

/// The token lines of a script, each with at least one token, stored back to back in one block
/// of bytes so that a large script costs little more than its own size.
class Program {
  public:
    /// Number of lines.
    std::size_t size() const { return lineEnds.size(); }
    bool empty() const { return lineEnds.empty(); }
    /// Number of tokens of line `line`.
    std::size_t lineSize(std::size_t line) const {
        return lineEnds[line] - (line == 0 ? 0 : lineEnds[line - 1]);
    }
    /// Token `index` of line `line`; both must exist.
    std::string_view token(std::size_t line, std::size_t index) const {
        std::size_t k = (line == 0 ? 0 : lineEnds[line - 1]) + index;
        std::size_t begin = k == 0 ? 0 : tokenEnds[k - 1];
        return std::string_view(bytes).substr(begin, tokenEnds[k] - begin);
    }
    /// A copy of line `line`.
    TokenLine line(std::size_t line) const;
    /// The number (from 1) of the source line that line `line` was read from; 0 when it was
    /// not read from a source line.
    std::uint32_t sourceLine(std::size_t line) const { return sourceLines[line]; }

    /// Appends the tokens of one source line, numbered `number` from 1; a line without tokens
    /// leaves no trace. When columns is given, the bytes [begin, end) of the source line that
    /// each token was read from are appended to it, two numbers per token.
    void appendSourceLine(std::string_view source, std::uint32_t number = 0,
                          std::vector<std::uint32_t>* columns = nullptr);
    /// Appends a line of the given tokens, if there is at least one.
    void appendLine(const TokenLine& tokens);

  private:
    // Offsets are 32 bits wide, half the size of a script's token bookkeeping at 64; appending
    // past 4 GiB of token bytes or 2^32 tokens throws std::length_error.
    std::string bytes;
    std::vector<std::uint32_t> tokenEnds;   // end offset in bytes of every token
    std::vector<std::uint32_t> lineEnds;    // one past the last token index of every line
    std::vector<std::uint32_t> sourceLines; // by line: its source line number
};

/// Calls onLine with each line of a script's text in turn: a line feed ends a line and a carriage
/// return right before it is dropped; a final line feed adds no empty line.
template <class OnLine> void forEachSourceLine(std::string_view text, OnLine&& onLine) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) {
            onLine(text.substr(begin)); // a last line without a line feed
            break;
        }
        std::size_t length = end - begin;
        if (length > 0 && text[end - 1] == '\r') {
            --length;
        }
        onLine(text.substr(begin, length));
        begin = end + 1;
    }
}

/// The lines of a script's text, split as forEachSourceLine splits them.
std::vector<std::string_view> splitSourceLines(std::string_view text);

/// The statement of line `line` of a program.
Statement statementOf(const Program& program, std::size_t line);

} // namespace marlun
