// Looking keywords up in the statement table.
#include "reader/statements.h"

#include <algorithm>
#include <vector>

namespace marlun {

namespace {

// The statements by the length of their keyword, each length's list ending in None unless full; a
// keyword that two rows share (set) names the first.
constexpr std::size_t kLongestKeyword = 8;
constexpr std::size_t kMostOfALength = 9;
using KeywordsByLength = std::array<std::array<Statement, kMostOfALength>, kLongestKeyword + 1>;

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

// Built when first asked for rather than at compile time, which GCC 12's link-time optimisation
// fails on (an internal compiler error).
KeywordsByLength keywordsByLength() {
    KeywordsByLength table{};
    std::array<std::size_t, kLongestKeyword + 1> used{};
    for (const StatementForm& row : kStatementForms) {
        std::size_t length = row.keyword.size();
        bool seen = false;
        for (std::size_t i = 0; i < used[length]; ++i) {
            seen = seen || statementForm(table[length][i]).keyword == row.keyword;
        }
        if (!seen) {
            table[length][used[length]++] = row.statement;
        }
    }
    return table;
}

} // namespace

Statement keywordStatement(std::string_view word) {
    // Runs once for every line a program gets: only the keywords of the word's length are
    // looked at, each by its first byte before the whole.
    static const KeywordsByLength byLength = keywordsByLength();
    if (word.empty() || word.size() > kLongestKeyword) {
        return Statement::None;
    }
    for (Statement statement : byLength[word.size()]) {
        if (statement == Statement::None) {
            break;
        }
        std::string_view keyword = statementForm(statement).keyword;
        if (keyword[0] == word[0] && keyword == word) {
            return statement;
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
