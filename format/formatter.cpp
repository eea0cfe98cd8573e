// The formatter: re-lays each source line from the spans of its words and the block outline.
#include "format/formatter.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "reader/lexer.h"

namespace marlun {

namespace {

constexpr std::uint32_t kIndentWidth = 4;
// Deeper lines are indented as if this deep: indentation by full depth grows with the square of
// the nesting, and a script of 100,000 nested blocks would become gigabytes of spaces.
constexpr std::uint32_t kMaxDepth = 100;
constexpr std::uint32_t kNoDepth = UINT32_MAX;

bool onlySpaces(std::string_view bytes) {
    return bytes.find_first_not_of(' ') == std::string_view::npos;
}

std::string_view withoutTrailingBlanks(std::string_view bytes) {
    while (!bytes.empty() &&
           (bytes.back() == ' ' || bytes.back() == '\t' || bytes.back() == '\r')) {
        bytes.remove_suffix(1);
    }
    return bytes;
}

// The line end the file uses: that of its first line that has one, skipping lines that end in a
// carriage return of their own (they are always written with CR LF, see below).
std::string_view lineEndOf(const SourceFile& source) {
    const std::string& text = source.text();
    for (std::size_t i = 0; i < source.lineCount(); ++i) {
        std::string_view line = source.line(i).text;
        std::size_t end = static_cast<std::size_t>(line.data() - text.data()) + line.size();
        if (end >= text.size()) {
            break;
        }
        if (!line.empty() && line.back() == '\r') {
            continue;
        }
        return text[end] == '\r' ? "\r\n" : "\n";
    }
    return "\n";
}

// Whether `line` reads as exactly the words of program line `programLine`.
bool sameWords(const SourceFile& source, std::uint32_t programLine, std::string_view line) {
    std::string text;
    std::size_t word = 0;
    std::size_t wordBegin = 0;
    bool same = true;
    scanLine(line, text, [&](std::size_t textEnd, std::uint32_t, std::uint32_t) {
        std::string_view got = std::string_view(text).substr(wordBegin, textEnd - wordBegin);
        same =
            same && word < source.wordCount(programLine) && got == source.word(programLine, word);
        ++word;
        wordBegin = textEnd;
    });
    return same && word == source.wordCount(programLine);
}

enum class Kind { Blank, Code, Comment };

struct Laid {
    Kind kind;
    std::string text;
};

class Layout {
  public:
    explicit Layout(const SourceFile& file) : source(file), outline(file.outline()) {}

    FormatResult run() {
        // Comment lines take their indentation from a later line: worked out first, so that each
        // line can then be laid and written out in turn, never all of them held at once.
        std::vector<std::uint32_t> commentDepth = indentComments();
        std::optional<std::uint32_t> deepComment;
        std::string_view lineEnd = lineEndOf(source);
        // Untouched reserve costs no memory; it spares the copies of growing the text.
        result.text.reserve(source.text().size() + source.text().size() / 2 + 64);
        bool pendingBlank = false;
        for (std::size_t i = 0; i < source.lineCount(); ++i) {
            Laid line = layLine(static_cast<std::uint32_t>(i));
            if (line.kind == Kind::Blank) {
                pendingBlank = !result.text.empty(); // none at the start; runs become one
                continue;
            }
            if (pendingBlank) {
                result.text += lineEnd;
                pendingBlank = false;
            }
            if (line.kind == Kind::Comment && commentDepth[i] != kNoDepth) {
                std::uint32_t depth = commentDepth[i];
                if (depth > kMaxDepth) {
                    deepComment = static_cast<std::uint32_t>(i); // noted below, as the last
                    depth = kMaxDepth;
                }
                result.text.append(depth * kIndentWidth, ' ');
            }
            result.text += line.text;
            // A carriage return that ends the line is a byte of its last word (or comment). A
            // plain line feed after it would make the reader drop it as part of a CR LF.
            bool endsInReturn = !line.text.empty() && line.text.back() == '\r';
            result.text += endsInReturn ? std::string_view("\r\n") : lineEnd;
        }
        if (deepComment) {
            indentOf(kMaxDepth + 1, *deepComment); // the note, unless a line of code had it
        }
        return std::move(result);
    }

  private:
    void note(std::uint32_t index, std::string message) {
        result.notes.push_back({index + 1, std::move(message)});
    }

    std::uint32_t indentOf(std::uint32_t depth, std::uint32_t index) {
        if (depth > kMaxDepth) {
            if (!depthNoted) {
                note(index, "nested deeper than " + std::to_string(kMaxDepth) +
                                " blocks; deeper lines are indented as that deep");
                depthNoted = true;
            }
            depth = kMaxDepth;
        }
        return depth * kIndentWidth;
    }

    Laid layLine(std::uint32_t index) {
        const SourceLine& line = source.line(index);
        std::string_view code = line.text.substr(0, line.comment);
        std::string_view comment = withoutTrailingBlanks(line.text.substr(line.comment));
        if (line.programLine == kNoLine) {
            if (!onlySpaces(code)) {
                note(index, "a quote opens here and holds nothing; line left as it is");
                return {Kind::Code, std::string(line.text)};
            }
            return {comment.empty() ? Kind::Blank : Kind::Comment, std::string(comment)};
        }
        std::uint32_t programLine = line.programLine;
        std::size_t words = source.wordCount(programLine);
        // Only the space separates words: a tab (or another blank byte) before the first word
        // is a byte of it, and the line never runs however it is indented.
        char first = line.text[source.span(programLine, 0).begin];
        if (first == '\t' || first == '\v' || first == '\f' || first == '\r') {
            note(index, std::string(first == '\t' ? "the first word begins with a tab"
                                                  : "the first word begins with a blank byte") +
                            ", so the interpreter never runs this line; left as it is (indent "
                            "with spaces to make it run)");
            return {Kind::Code, std::string(line.text)};
        }
        std::uint32_t pos = 0;
        for (std::size_t w = 0; w < words; ++w) {
            WordSpan span = source.span(programLine, w);
            if (!onlySpaces(code.substr(pos, span.begin - pos))) {
                break;
            }
            pos = span.end;
        }
        if (!onlySpaces(code.substr(std::min<std::size_t>(pos, code.size())))) {
            note(index, "a quote opens at the end of the line and holds nothing; line left as "
                        "it is");
            return {Kind::Code, std::string(line.text)};
        }

        std::string text(indentOf(outline.depth(programLine), index), ' ');
        for (std::size_t w = 0; w < words; ++w) {
            WordSpan span = source.span(programLine, w);
            if (w > 0) {
                text += ' ';
            }
            text += line.text.substr(span.begin, span.end - span.begin);
        }
        if (!comment.empty()) {
            text += ' ';
            text += comment;
        }
        if (!sameWords(source, programLine, text)) {
            note(index, "laying this line out would change its words; line left as it is");
            return {Kind::Code, std::string(line.text)};
        }
        return {Kind::Code, std::move(text)};
    }

    // A comment line takes the indentation of the next line with words. Before an end, elif or
    // else that a block takes in, it may instead close the body above: it does so when it stood
    // deeper than that line.
    // The depth of every comment line (kNoDepth for other lines).
    std::vector<std::uint32_t> indentComments() {
        std::vector<std::uint32_t> indent(source.lineCount(), kNoDepth);
        std::uint32_t next = kNoLine;
        for (std::size_t i = source.lineCount(); i-- > 0;) {
            const SourceLine& line = source.line(i);
            if (line.programLine != kNoLine) {
                next = line.programLine;
                continue;
            }
            std::string_view code = line.text.substr(0, line.comment);
            if (next == kNoLine || !onlySpaces(code) ||
                withoutTrailingBlanks(line.text.substr(line.comment)).empty()) {
                continue; // no comment line, or none after it
            }
            std::uint32_t depth = outline.depth(next);
            LineRole role = outline.roles[next];
            if ((role == LineRole::Closer || role == LineRole::Arm) &&
                line.comment > source.span(next, 0).begin) {
                ++depth;
            }
            indent[i] = depth;
        }
        return indent;
    }

    const SourceFile& source;
    const Outline& outline;
    FormatResult result;
    bool depthNoted = false;
};

} // namespace

FormatResult formatScript(const SourceFile& source) {
    FormatResult result = Layout(source).run();
    // The mark stays: it is how the editor that wrote the file knows its encoding, and a
    // layout tool that dropped it would show a change no one can see.
    if (source.hasByteOrderMark()) {
        result.text.insert(0, kByteOrderMark);
    }
    std::stable_sort(result.notes.begin(), result.notes.end(),
                     [](const FormatNote& a, const FormatNote& b) { return a.line < b.line; });
    return result;
}

} // namespace marlun
