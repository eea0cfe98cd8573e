// Looking keywords up in the statement table.
#include "reader/statements.h"

#include <algorithm>
#include <vector>

namespace marlun {

Statement keywordStatement(std::string_view word) {
    // Few keywords, all short: a scan of the table by length and first byte is as quick as a
    // hash, and runs once per line when a program is compiled.
    for (const StatementForm& row : kStatementForms) {
        if (row.keyword.size() == word.size() && row.keyword == word) {
            return row.statement;
        }
    }
    return Statement::None;
}

Statement lineStatement(std::string_view first, std::size_t words, std::string_view fourth) {
    Statement statement = keywordStatement(first);
    if (statement == Statement::Set && words > 4 && fourth == "call") {
        return Statement::SetCall;
    }
    return statement;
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
