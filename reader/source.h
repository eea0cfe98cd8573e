// A script as the tools read it: its source lines, their words with byte columns, the program
// the interpreter would run, each line's statement and the block structure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reader/blocks.h"
#include "reader/program.h"

namespace marlun {

inline constexpr std::uint32_t kNoLine = UINT32_MAX;

/// The bytes of a source line that a word was read from, quotes included: [begin, end), counted
/// from 0. A tool reports begin + 1 as the column.
struct WordSpan {
    std::uint32_t begin;
    std::uint32_t end;
};

/// One source line of a script.
struct SourceLine {
    std::string_view text;     // without its line end (a CR before the LF dropped)
    std::uint32_t comment;     // where a comment starts, or text.size()
    std::uint32_t programLine; // its line in the program, or kNoLine when it has no words
};

/// text as a message shows it: bytes that a terminal would show as nothing, as a blank or not at
/// all are written out. Control bytes become \t, \r or \xNN; characters that take no room
/// or look like a space (the byte-order mark, zero-width spaces and joiners, direction marks,
/// the no-break space) become <U+FEFF> and so on; bytes that are no UTF-8 become \xNN. A
/// backslash stays as it is.
std::string showInvisible(std::string_view text);

class SourceFile {
  public:
    /// Reads a whole script; the file's text is kept. A byte-order mark at its start is skipped:
    /// line 1 and its columns begin after it.
    explicit SourceFile(std::string text);
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    /// The whole text, a byte-order mark at its start included.
    const std::string& text() const { return source; }
    /// Whether the text starts with a UTF-8 byte-order mark, which is no part of line 1.
    bool hasByteOrderMark() const { return source.starts_with(kByteOrderMark); }
    /// Source lines, from 0 (line number 1).
    std::size_t lineCount() const { return lines.size(); }
    const SourceLine& line(std::size_t index) const { return lines[index]; }

    /// The program the interpreter runs: the lines with words, in order.
    const Program& program() const { return tokens; }
    /// The source line (from 0) of a program line.
    std::uint32_t sourceIndex(std::uint32_t programLine) const {
        return tokens.sourceLine(programLine) - 1;
    }
    /// Where word `word` of program line `programLine` stands in its source line.
    WordSpan span(std::uint32_t programLine, std::size_t word) const {
        std::size_t k = (firstWord[programLine] + word) * 2;
        return {columns[k], columns[k + 1]};
    }
    /// The word's text as the interpreter sees it (quotes removed).
    std::string_view word(std::uint32_t programLine, std::size_t word) const {
        return tokens.token(programLine, word);
    }
    std::size_t wordCount(std::uint32_t programLine) const { return tokens.lineSize(programLine); }

    /// The statement of a program line, and the block structure over all of them.
    Statement statement(std::uint32_t programLine) const {
        return structure.statement(programLine);
    }
    const BlockStructure& blocks() const { return structure; }
    const Outline& outline() const { return layout; }

  private:
    std::string source;
    std::vector<SourceLine> lines;
    Program tokens;
    std::vector<std::uint32_t> firstWord; // by program line: index of its first word
    std::vector<std::uint32_t> columns;   // two numbers per word: begin, end
    BlockStructure structure;
    Outline layout;
};

} // namespace marlun
