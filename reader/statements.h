// The statement table: every keyword of the language, the words its line reads and in what role,
// and how it takes part in blocks. The compiler, the checker, the formatter, the editor grammars
// and the reference table of statement forms all read the language from here.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace marlun {

/// What a word of a statement line is read as.
enum class WordRole : std::uint8_t {
    Unread,       // never read
    Target,       // a name that a result is stored under
    Operand,      // one word resolved to a value
    Container,    // an operand whose variable the changed value is stored back to
    Expression,   // this word and the rest of the line: an infix expression
    Left,         // the left operand of a condition
    Comparison,   // the comparison word of a condition
    Right,        // the right operand of a condition
    FunctionName, // the name of a user function
    Parameters,   // this word and the rest of the line: parameter names
    Arguments,    // this word and the rest of the line: argument operands
    CallWord,     // the word "call" of set's call form
};

/// How a keyword takes part in blocks.
enum class BlockRole : std::uint8_t {
    None,
    Opens,    // opens a block closed by end (if, while, def)
    Splits,   // ends a block at its own level and begins the next of an if chain (elif, else)
    Closes,   // end
    Matching, // opens a level for matching an end, but is no statement (foreach)
};

// X(Name, keyword, placeholder words of the form, roles of words 1 to 4, role of every later
// word, words a line needs to do anything, block role, what it does)
#define MARLUN_STATEMENTS(X)                                                                       \
    X(Var, "var", "NAME = EXPRESSION", Target, Unread, Expression, Expression, Expression, 2,      \
      None, "stores the value of EXPRESSION under NAME; with fewer than four words, 0")            \
    X(Set, "set", "NAME = EXPRESSION", Target, Unread, Expression, Expression, Expression, 2,      \
      None, "the same as var")                                                                     \
    X(SetCall, "set", "NAME = call FUNCTION ARGUMENT...", Target, Unread, CallWord, FunctionName,  \
      Arguments, 5, None,                                                                          \
      "calls FUNCTION and stores what it returns under NAME; unchanged when it returns nothing")   \
    X(SetAt, "set_at", "INDEX CONTAINER VALUE", Operand, Container, Operand, Unread, Unread, 4,    \
      None, "replaces item INDEX of a list, or byte INDEX of a text with the first byte of VALUE") \
    X(Len, "len", "NAME OPERAND", Target, Operand, Unread, Unread, Unread, 3, None,                \
      "stores the size of OPERAND under NAME: items, entries or bytes; 0 for a number")            \
    X(Def, "def", "FUNCTION PARAMETER...", FunctionName, Parameters, Parameters, Parameters,       \
      Parameters, 2, Opens, "defines FUNCTION with the lines up to its end as its body")           \
    X(Return, "return", "[VALUE]", Operand, Unread, Unread, Unread, Unread, 1, None,               \
      "ends the function call with VALUE as its result (0 without one); outside a call, the "      \
      "script")                                                                                    \
    X(Call, "call", "FUNCTION ARGUMENT...", FunctionName, Arguments, Arguments, Arguments,         \
      Arguments, 2, None, "runs FUNCTION with each ARGUMENT bound to its parameter")               \
    X(List, "list", "NAME", Target, Unread, Unread, Unread, Unread, 2, None,                       \
      "stores an empty list under NAME")                                                           \
    X(Push, "push", "LIST VALUE", Container, Operand, Unread, Unread, Unread, 3, None,             \
      "appends VALUE to the list LIST; nothing when LIST holds no list")                           \
    X(At, "at", "INDEX CONTAINER NAME", Operand, Operand, Target, Unread, Unread, 4, None,         \
      "stores item INDEX of a list, or byte INDEX of a text, under NAME; nothing when out of "     \
      "range")                                                                                     \
    X(Dict, "dict", "NAME", Target, Unread, Unread, Unread, Unread, 2, None,                       \
      "stores an empty dictionary under NAME")                                                     \
    X(DictSet, "dict_set", "DICT KEY VALUE", Container, Operand, Operand, Unread, Unread, 4, None, \
      "sets the entry KEY of the dictionary DICT to VALUE; nothing when DICT holds none")          \
    X(DictGet, "dict_get", "NAME DICT KEY", Target, Operand, Operand, Unread, Unread, 4, None,     \
      "stores the entry KEY of the dictionary DICT under NAME; nothing when it has no such entry") \
    X(Print, "print", "VALUE", Operand, Unread, Unread, Unread, Unread, 2, None,                   \
      "writes VALUE and a line feed; only this one word")                                          \
    X(Input, "input", "NAME", Target, Unread, Unread, Unread, Unread, 2, None,                     \
      "reads one line of input and stores it under NAME, always as text")                          \
    X(Clear, "clear", "", Unread, Unread, Unread, Unread, Unread, 1, None, "clears the console")   \
    X(Wait, "wait", "SECONDS", Operand, Unread, Unread, Unread, Unread, 2, None,                   \
      "pauses for SECONDS (a number; whole milliseconds)")                                         \
    X(Exit, "exit", "", Unread, Unread, Unread, Unread, Unread, 1, None,                           \
      "leaves the innermost running while loop; outside any loop, ends the script")                \
    X(While, "while", "LEFT COMPARISON RIGHT", Left, Comparison, Right, Unread, Unread, 4, Opens,  \
      "runs the lines up to its end while the comparison holds")                                   \
    X(If, "if", "LEFT COMPARISON RIGHT", Left, Comparison, Right, Unread, Unread, 4, Opens,        \
      "runs the lines up to the next elif, else or end when the comparison holds")                 \
    X(Elif, "elif", "LEFT COMPARISON RIGHT", Left, Comparison, Right, Unread, Unread, 4, Splits,   \
      "continues an if chain: runs its lines when no earlier arm ran and the comparison holds")    \
    X(Else, "else", "", Unread, Unread, Unread, Unread, Unread, 1, Splits,                         \
      "ends an if chain: runs its lines when no earlier arm ran")                                  \
    X(End, "end", "", Unread, Unread, Unread, Unread, Unread, 1, Closes,                           \
      "closes the innermost open if chain, while or def")                                          \
    X(Foreach, "foreach", "...", Unread, Unread, Unread, Unread, Unread, 1, Matching,              \
      "no statement: the line is skipped and its body runs once, but it is matched by an end")

/// What a line is, by its first word (and, for set, its shape). None: no statement.
enum class Statement : std::uint8_t {
    None,
#define MARLUN_STATEMENT_ENUM(name, ...) name,
    MARLUN_STATEMENTS(MARLUN_STATEMENT_ENUM)
#undef MARLUN_STATEMENT_ENUM
};

/// One row of the statement table.
struct StatementForm {
    Statement statement;
    std::string_view keyword;
    std::string_view form;         // the words after the keyword, as placeholders
    std::array<WordRole, 4> roles; // words 1 to 4
    WordRole rest;                 // every later word
    std::uint8_t minWords;         // words (keyword included) the line needs to do anything
    BlockRole block;
    std::string_view summary;

    /// The role of word `index` (1 or more) of such a line.
    constexpr WordRole role(std::size_t index) const {
        return index == 0 ? WordRole::Unread : index <= 4 ? roles[index - 1] : rest;
    }
};

inline constexpr StatementForm kStatementForms[] = {
#define MARLUN_STATEMENT_ROW(name, keyword, form, r1, r2, r3, r4, rest, minWords, block, summary)  \
    {Statement::name,                                                                              \
     keyword,                                                                                      \
     form,                                                                                         \
     {WordRole::r1, WordRole::r2, WordRole::r3, WordRole::r4},                                     \
     WordRole::rest,                                                                               \
     minWords,                                                                                     \
     BlockRole::block,                                                                             \
     summary},
    MARLUN_STATEMENTS(MARLUN_STATEMENT_ROW)
#undef MARLUN_STATEMENT_ROW
};

/// The row of a statement; None has no row and must not be asked for.
constexpr const StatementForm& statementForm(Statement statement) {
    return kStatementForms[static_cast<std::size_t>(statement) - 1];
}

/// The statement a line's first word names, before set's shape is looked at: Set for "set",
/// None for a word that is no keyword.
Statement keywordStatement(std::string_view word);

/// The statement of a line given its first word, its word count and its fourth word (empty when
/// it has none): set with more than four words and "call" as word 3 is the call form.
Statement lineStatement(std::string_view first, std::size_t words, std::string_view fourth);
/// The same, given the statement that the first word names by keywordStatement.
Statement lineStatement(Statement keyword, std::size_t words, std::string_view fourth);

/// The block role of a statement (None for None).
constexpr BlockRole blockRole(Statement statement) {
    return statement == Statement::None ? BlockRole::None : statementForm(statement).block;
}

/// Whether the statement loop runs a line of this statement when it meets it: false for lines
/// that are no statement, and for elif, else, end and foreach, which it passes over.
constexpr bool runsAsStatement(Statement statement) {
    BlockRole role = blockRole(statement);
    return statement != Statement::None && role != BlockRole::Splits && role != BlockRole::Closes &&
           role != BlockRole::Matching;
}

/// Every distinct keyword, in table order (set once).
std::span<const std::string_view> keywords();

} // namespace marlun
