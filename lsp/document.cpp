// An open document and what is worked out from its text.
#include "lsp/document.h"

#include <algorithm>

namespace marlun {

Document::Document(std::string uri, std::int64_t version, std::string text)
    : address(std::move(uri)), revision(version), content(std::move(text)) {}

// The cached script, line offsets, findings and model all describe the old text, so they are
// dropped here; each is rebuilt from the new text on its next query.
void Document::edit(std::size_t begin, std::size_t end, std::string_view with) {
    content.replace(begin, end, with);
    forget();
}

void Document::setText(std::string text) {
    content.assign(std::move(text));
    forget();
}

// Drops everything worked out from the text. script(), findings() and model() each rebuild their
// part on their next call; findings and model go through script(), so the script is read again
// first.
void Document::forget() {
    source.reset();
    sourceStarts.clear();
    found.reset();
    known.reset();
}

// Built once per text: each source line's byte offset is the distance of its text view from the
// start of the file's text. The offsets are pushed in line order, and wordAt binary-searches them,
// so they must rise with the line index.
const SourceFile& Document::script() {
    if (!source) {
        source = std::make_unique<SourceFile>(content.text());
        const char* base = source->text().data();
        sourceStarts.reserve(source->lineCount());
        for (std::size_t i = 0; i < source->lineCount(); ++i) {
            sourceStarts.push_back(static_cast<std::size_t>(source->line(i).text.data() - base));
        }
    }
    return *source;
}

const std::vector<Finding>& Document::findings() {
    if (!found) {
        found = checkScript(script());
    }
    return *found;
}

const ScriptModel& Document::model() {
    if (!known) {
        known = modelScript(script());
    }
    return *known;
}

// Word spans count from the start of the source line the program line was read from, so that
// line's offset is added. For example, a line starting at byte 40 with a word at [4, 7) gives
// bytes [44, 47).
ByteRange Document::wordBytes(WordRef word) {
    const SourceFile& file = script();
    WordSpan span = file.span(word.programLine, word.word);
    std::size_t start = sourceStarts[file.sourceIndex(word.programLine)];
    return {start + span.begin, start + span.end};
}

// A line past the end gives an empty range at the end of the text. Begin is clamped to the line,
// and end to [from, size], so the range is never reversed. For example, a 10-byte line at offset
// 100 with begin 3 and end 50 gives [103, 110).
ByteRange Document::lineBytes(std::uint32_t sourceLine, std::uint32_t begin, std::uint32_t end) {
    const SourceFile& file = script();
    if (sourceLine >= file.lineCount()) {
        return {content.text().size(), content.text().size()};
    }
    std::size_t size = file.line(sourceLine).text.size();
    std::size_t start = sourceStarts[sourceLine];
    std::size_t from = std::min<std::size_t>(begin, size);
    std::size_t to = std::clamp<std::size_t>(end, from, size);
    return {start + from, start + to};
}

std::optional<WordRef> Document::wordAt(std::size_t offset) {
    const SourceFile& file = script();
    // upper_bound finds the first line starting after the offset; the line before it holds the
    // offset. An offset before every line start gives no word.
    auto next = std::upper_bound(sourceStarts.begin(), sourceStarts.end(), offset);
    if (next == sourceStarts.begin()) {
        return std::nullopt;
    }
    auto lineIndex = static_cast<std::size_t>(next - sourceStarts.begin() - 1);
    const SourceLine& line = file.line(lineIndex);
    std::size_t column = offset - sourceStarts[lineIndex];
    // A source line with no program line has no words, and a column past the line's text lies
    // outside it.
    if (line.programLine == kNoLine || column > line.text.size()) {
        return std::nullopt;
    }
    // A word holding the column wins at once. Otherwise the last word ending exactly at the column
    // is kept, so a cursor just after a word still finds it: a span [4, 7) at column 7 is returned
    // as touching.
    std::optional<WordRef> touching;
    for (std::size_t w = 0; w < file.wordCount(line.programLine); ++w) {
        WordSpan span = file.span(line.programLine, w);
        if (span.begin <= column && column < span.end) {
            return WordRef{line.programLine, static_cast<std::uint32_t>(w)};
        }
        if (span.end == column) {
            touching = WordRef{line.programLine, static_cast<std::uint32_t>(w)};
        }
    }
    return touching;
}

} // namespace marlun
