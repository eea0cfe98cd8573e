// The lexical form of a line: spaces separate words, double quotes group, '#' starts a comment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace marlun {

/// Walks one source line (without its line end) and appends the text of each of its words to
/// `out`, back to back. After each word, calls onWord(textEnd, begin, end): textEnd is the size
/// of `out` once the word is in it; [begin, end) are the bytes of the line the word was read
/// from, its quotes included. Returns the column where a comment starts, or the line's size.
///
/// A closing quote ends a word even when it is empty; text glued before an opening quote joins
/// the quoted word, and a quote left open runs to the end of the line. Only the space separates:
/// a tab is an ordinary byte of a word.
template <class OnWord>
std::size_t scanLine(std::string_view line, std::string& out, OnWord&& onWord) {
    std::size_t textStart = out.size();
    std::size_t begin = 0;
    bool inWord = false; // some byte or quote of the current word has been read
    bool quoted = false;
    auto finishWord = [&](std::size_t end) {
        onWord(out.size(), static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end));
        textStart = out.size();
        inWord = false;
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '#' && !quoted) {
            if (out.size() > textStart) {
                finishWord(i);
            }
            return i;
        }
        if (!inWord && (c != ' ' || quoted)) {
            begin = i;
            inWord = true;
        }
        if (c == '"') {
            quoted = !quoted;
            if (!quoted) {
                finishWord(i + 1); // a closing quote ends a word, even an empty one
            }
        } else if (c == ' ' && !quoted) {
            if (out.size() > textStart) {
                finishWord(i);
            }
            inWord = false; // an opening quote and nothing else is not yet a word
        } else {
            out += c;
        }
    }
    if (out.size() > textStart) {
        finishWord(line.size());
    }
    return line.size();
}

} // namespace marlun
