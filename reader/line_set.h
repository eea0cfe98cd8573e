// A set of lines, by a bit for each, that counts its members up to any line in constant time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace marlun {

/// Which of a program's lines, appended in order, are members. Tables that hold an entry for each
/// member only (not for every line) find the entry of a line through countUpTo. Costs a bit and a
/// quarter for each line.
class LineSet {
  public:
    /// Number of lines.
    std::size_t size() const { return lines; }

    /// How many of lines 0 to `line` are members; `line` must exist.
    std::size_t countUpTo(std::size_t line) const {
        const Word& word = words[line / 64];
        std::uint64_t upTo = word.members & (~std::uint64_t{0} >> (63 - line % 64));
        // Most words hold one member at most: no need to count the bits then.
        std::size_t inWord = (upTo & (upTo - 1)) == 0
                                 ? static_cast<std::size_t>(upTo != 0)
                                 : static_cast<std::size_t>(std::popcount(upTo));
        return word.membersBefore + inWord;
    }

    /// Appends a line. Throws std::bad_alloc, with nothing changed, when it cannot grow.
    void push_back(bool member) {
        if (lines % 64 == 0) {
            std::size_t before = words.empty() ? 0 : countUpTo(lines - 1);
            words.push_back(Word{0, static_cast<std::uint32_t>(before)});
        }
        if (member) {
            words.back().members |= std::uint64_t{1} << (lines % 64);
        }
        ++lines;
    }
    /// Takes the last line off again.
    void pop_back() {
        --lines;
        if (lines % 64 == 0) {
            words.pop_back();
        } else {
            words.back().members &= ~(std::uint64_t{1} << (lines % 64));
        }
    }
    void shrinkToFit() { words.shrink_to_fit(); }

  private:
    struct Word {
        std::uint64_t members = 0;       // a bit for each of its 64 lines
        std::uint32_t membersBefore = 0; // members among the lines before it
    };
    std::vector<Word> words;
    std::size_t lines = 0;
};

} // namespace marlun
