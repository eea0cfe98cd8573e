// Looking keywords up in the statement table.
#include "reader/statements.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace marlun {

namespace {

// The keywords by their length, each as its bytes packed into one number (the first byte lowest),
// with its statement; a length's list ends in None unless full. A keyword that two rows share
// (set) names the first.
constexpr std::size_t kLongestKeyword = 8;
constexpr std::size_t kMostOfALength = 9;
struct PackedKeyword {
    std::uint64_t bytes = 0;
    Statement statement = Statement::None;
};
using KeywordsByLength = std::array<std::array<PackedKeyword, kMostOfALength>, kLongestKeyword + 1>;

constexpr std::size_t keywordsOfLength(std::size_t length) {
    std::size_t count = 0;
    for (const StatementForm& row : kStatementForms) {
        count += row.keyword.size() == length ? 1 : 0;
    }
    return count;
}

constexpr bool keywordsFit() {
    for (const StatementForm& row : kStatementForms) {
        if (row.keyword.empty() || row.keyword.size() > kLongestKeyword ||
            keywordsOfLength(row.keyword.size()) > kMostOfALength) {
            return false;
        }
    }
    return true;
}
static_assert(keywordsFit(), "a keyword longer than kLongestKeyword, or too many of a length");

// A word of at most kLongestKeyword bytes.
std::uint64_t packed(std::string_view word) {
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < word.size(); ++i) {
        bytes |= std::uint64_t{static_cast<unsigned char>(word[i])} << (8 * i);
    }
    return bytes;
}

// Built when first asked for rather than at compile time, which GCC 12's link-time optimisation
// fails on (an internal compiler error).
KeywordsByLength keywordsByLength() {
    KeywordsByLength table{};
    std::array<std::size_t, kLongestKeyword + 1> used{};
    for (const StatementForm& row : kStatementForms) {
        std::size_t length = row.keyword.size();
        std::uint64_t bytes = packed(row.keyword);
        bool seen = false;
        for (std::size_t i = 0; i < used[length]; ++i) {
            seen = seen || table[length][i].bytes == bytes;
        }
        if (!seen) {
            table[length][used[length]++] = PackedKeyword{bytes, row.statement};
        }
    }
    return table;
}

} // namespace

Statement keywordStatement(std::string_view word) {
    // Runs once for every line a program gets: one comparison of numbers for each keyword of the
    // word's length.
    static const KeywordsByLength byLength = keywordsByLength();
    if (word.empty() || word.size() > kLongestKeyword) {
        return Statement::None;
    }
    std::uint64_t bytes = packed(word);
    for (const PackedKeyword& keyword : byLength[word.size()]) {
        if (keyword.statement == Statement::None || keyword.bytes == bytes) {
            return keyword.statement;
        }
    }
    return Statement::None;
}

Statement lineStatement(std::string_view first, std::size_t words, std::string_view fourth) {
    return lineStatement(keywordStatement(first), words, fourth);
}

Statement lineStatement(Statement keyword, std::size_t words, std::string_view fourth) {
    if (keyword == Statement::Set && words > 4 && fourth == "call") {
        return Statement::SetCall;
    }
    return keyword;
}

std::span<const std::string_view> keywords() {
    static const std::vector<std::string_view> list = [] {
        std::vector<std::string_view> words;
        for (const StatementForm& row : kStatementForms) {
            if (std::find(words.begin(), words.end(), row.keyword) == words.end()) {
                words.push_back(row.keyword);
            }
        }
        return words;
    }();
    return list;
}

} // namespace marlun
