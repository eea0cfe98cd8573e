// Token lines and the tokenized form of a whole script.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "reader/line_set.h"
#include "reader/statements.h"

namespace marlun {

/// The tokens of one source line, in order. A token may be empty or hold spaces and '#'
/// (from a quoted run); it never holds a double quote.
using TokenLine = std::vector<std::string>;

/// Where the record of each line ends, lines appended in order: two bytes a line and a base for
/// every 16, as lines of ordinary length lie within 64 KiB of the first of their group. A line
/// further on (after a very long one) is looked up in a table of its own.
class LineMarks {
  public:
    std::size_t size() const { return offsets.size(); }
    bool empty() const { return offsets.empty(); }

    std::uint32_t operator[](std::size_t line) const {
        std::uint16_t offset = offsets[line];
        if (offset != kFar) [[likely]] {
            return groupBases[line / kGroupLines] + offset;
        }
        return farMark(line);
    }

    /// Appends a line's mark; marks never go down. Throws std::bad_alloc, with nothing changed,
    /// when it cannot grow.
    void push_back(std::uint32_t mark);
    void shrinkToFit();
    /// Lets the memory of the marks of lines before `line` go; they must never be read again.
    void releaseBefore(std::size_t line);

  private:
    static constexpr std::size_t kGroupLines = 16;
    static constexpr std::uint16_t kFar = UINT16_MAX;
    struct Far {
        std::uint32_t line;
        std::uint32_t mark;
    };

    std::uint32_t farMark(std::size_t line) const;

    std::vector<std::uint32_t> groupBases; // by group of lines: the mark of its first line
    std::vector<std::uint16_t> offsets;    // by line: its mark less its group's base, or kFar
    std::vector<Far> far;                  // the lines at kFar, in order
};

/// The token lines of a script, each with at least one token, with the number of the source line
/// each was read from. A large script costs little more than its own size: each line is one
/// record in a single block of bytes, and numbers are kept only where they do not go up by one.
class Program {
  public:
    /// Number of lines.
    std::size_t size() const { return lineMarks.size(); }
    bool empty() const { return lineMarks.empty(); }
    /// Number of tokens of line `line`.
    std::size_t lineSize(std::size_t line) const {
        const unsigned char* mark = markOf(line);
        return *mark != kLongLine ? *mark & kShortCount : load32(mark - 4);
    }
    /// Token `index` of line `line`; both must exist.
    std::string_view token(std::size_t line, std::size_t index) const {
        const unsigned char* mark = markOf(line);
        std::size_t begin = 0;
        std::size_t end = 0;
        const unsigned char* text = nullptr;
        if (*mark != kLongLine) {
            std::size_t count = *mark & kShortCount;
            const unsigned char* ends = mark - count;
            if ((*mark & kKeywordFirst) != 0) {
                if (index == 0) {
                    return statementForm(static_cast<Statement>(mark[-1])).keyword;
                }
                --index; // the ends are those of the words after the keyword
                --count;
            }
            text = ends - ends[count - 1];
            begin = index == 0 ? 0 : ends[index - 1];
            end = ends[index];
        } else {
            std::size_t count = load32(mark - 4);
            const unsigned char* ends = mark - 4 - 4 * count;
            text = ends - load32(ends + 4 * (count - 1));
            begin = index == 0 ? 0 : load32(ends + 4 * (index - 1));
            end = load32(ends + 4 * index);
        }
        return {reinterpret_cast<const char*>(text) + begin, end - begin};
    }
    /// A copy of line `line`.
    TokenLine line(std::size_t line) const;
    /// The number (from 1) of the source line that line `line` was read from; 0 when it was
    /// not read from a source line.
    std::uint32_t sourceLine(std::size_t line) const {
        return static_cast<std::uint32_t>(line) + runOffsets[runStarts.countUpTo(line) - 1];
    }

    /// Appends the tokens of one source line, numbered `number` from 1; a line without tokens
    /// leaves no trace. When columns is given, the bytes [begin, end) of the source line that
    /// each token was read from are appended to it, two numbers per token.
    void appendSourceLine(std::string_view source, std::uint32_t number = 0,
                          std::vector<std::uint32_t>* columns = nullptr);
    /// Appends a line of the given tokens, if there is at least one.
    void appendLine(const TokenLine& tokens);
    /// Gives back the room kept for lines still to come; appending goes on working.
    void shrinkToFit();
    /// Gives the memory that holds lines before `line` back to the system, in whole pages, where
    /// it can: a reader that goes through a large script once lets go of it as it goes. Those
    /// lines must never be read again; everything else about the program stays as it was.
    void releaseBefore(std::size_t line);

  private:
    // A line is a record in `records`: the bytes of its tokens back to back, then where each
    // token ends within them, then the mark, the byte that lineMarks points at. A line of at most
    // kShortLine bytes has at most that many tokens and bytes of text (every token takes a byte
    // of its line at least, an empty one its two quotes); with at most kShortCount tokens, its
    // ends take a byte each and its mark holds its token count. When the first token of such a
    // line is a keyword, as it nearly always is, the record holds the keyword's statement in its
    // place, in the byte before the mark, and the mark has kKeywordFirst set. Any other line ends
    // in four-byte ends, its four-byte token count and the mark kLongLine. Offsets are 32 bits
    // wide: appending past 4 GiB of records throws std::length_error.
    static constexpr std::size_t kShortLine = 255;
    static constexpr unsigned char kShortCount = 0x7f;
    static constexpr unsigned char kKeywordFirst = 0x80;
    static constexpr unsigned char kLongLine = 0;

    friend Statement statementOf(const Program& program, std::size_t line);

    const unsigned char* markOf(std::size_t line) const {
        assert(line >= releasedLines && "a line read after it was let go of");
        return reinterpret_cast<const unsigned char*>(records.data()) + lineMarks[line];
    }
    static std::uint32_t load32(const unsigned char* at) {
        std::uint32_t value = 0;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    // End the record of a line, whose text began at `start`, with the ends of its tokens and its
    // mark, and add the line; the caller takes the record back if they throw. A short line's
    // ends come in `tail`, which has room for the mark after them.
    void closeShortLine(std::size_t start, unsigned char* tail, std::size_t count,
                        std::uint32_t number);
    void closeLongLine(std::size_t start, const std::vector<std::uint32_t>& ends,
                       std::uint32_t number);
    void addLine(std::uint32_t number);

    std::string records;
    LineMarks lineMarks; // by line: where its mark is in records
    std::size_t releasedLines = 0; // lines before this one have been let go of
    // Source line numbers by runs of lines that each follow the one before: a line's number is
    // its index plus the offset of its run (modulo 2^32).
    LineSet runStarts;
    std::vector<std::uint32_t> runOffsets; // by run
};

/// The UTF-8 byte-order mark, which some editors write at the start of a file. A script's reader
/// skips it there, and only there: anywhere else it is three ordinary bytes.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// A script's text without the byte-order mark it may start with.
inline std::string_view withoutByteOrderMark(std::string_view text) {
    return text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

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

/// Splits a script's text that arrives in pieces (read from a file block by block) into the lines
/// that forEachSourceLine finds in the whole text. A line that runs on past a piece is held until
/// its line feed, or the end of the text, comes.
class SourceLineSplitter {
  public:
    /// Calls onLine with each line that the piece completes. A byte-order mark at the start of
    /// the text is skipped, however the pieces cut it.
    template <class OnLine> void add(std::string_view piece, OnLine&& onLine) {
        if (!started) {
            // The first bytes are held until they show whether the text starts with the mark.
            partial.append(piece);
            std::string_view held = partial;
            if (held.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(held)) {
                return;
            }
            started = true;
            std::string start = std::move(partial);
            partial.clear();
            add(withoutByteOrderMark(start), onLine);
            return;
        }
        std::size_t first = piece.find('\n');
        if (first == std::string_view::npos) {
            partial.append(piece);
            return;
        }
        if (!partial.empty()) {
            partial.append(piece.substr(0, first + 1)); // one whole line, its line feed included
            forEachSourceLine(partial, onLine);
            // A long line does not keep its room while the rest is read.
            std::string().swap(partial);
            piece.remove_prefix(first + 1);
        }
        std::size_t complete = piece.rfind('\n') + 1; // 0 when no line feed is left (npos + 1)
        forEachSourceLine(piece.substr(0, complete), onLine);
        partial.assign(piece.substr(complete));
    }
    /// Calls onLine with the last line if it had no line feed.
    template <class OnLine> void finish(OnLine&& onLine) {
        if (!partial.empty()) {
            onLine(std::string_view(partial));
        }
        std::string().swap(partial);
    }

  private:
    std::string partial; // the beginning of a line that has not ended yet
    bool started = false; // whether the text's first bytes have been seen past a mark
};

/// The lines of a script's text, split as forEachSourceLine splits them.
std::vector<std::string_view> splitSourceLines(std::string_view text);

/// The statement of line `line` of a program.
Statement statementOf(const Program& program, std::size_t line);

} // namespace marlun
