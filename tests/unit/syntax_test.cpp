// The front end: the statement table, words with their columns, and blocks as the interpreter
// gathers them.
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "reader/source.h"

namespace marlun {
namespace {

// Each case is a whole one-line file, so statement(0) is that line's statement. The set cases show
// how the call form is chosen: "set x = call f" is SetCall, but dropping the fifth word or
// spelling the fourth "calls" gives the plain Set, while a word other than = in third place still
// gives SetCall.
TEST(Syntax, StatementOfALine) {
    const struct {
        std::string line;
        Statement statement;
    } cases[] = {
        {"var x = 1", Statement::Var},
        {"set x = call f", Statement::SetCall},
        {"set x = call", Statement::Set}, // four words: the plain form
        {"set x is call f", Statement::SetCall},
        {"set x = calls f", Statement::Set},
        {"\"print\" x", Statement::Print}, // a quoted keyword is that keyword
        {"Print x", Statement::None},
        {"\tprint x", Statement::None},
        {"foreach x in y", Statement::Foreach},
        {"dict_get a d k", Statement::DictGet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SourceFile source(c.line);
        EXPECT_EQ(source.statement(0), c.statement);
    }
    EXPECT_EQ(keywords().size(), 24u); // set once, though it has two rows
    // keywordStatement maps each row's keyword back to that row's statement, except the SetCall
    // row, whose keyword is the same word as Set's and so gives Set.
    for (const StatementForm& row : kStatementForms) {
        EXPECT_EQ(keywordStatement(row.keyword),
                  row.statement == Statement::SetCall ? Statement::Set : row.statement);
        // Words a byte away from a keyword are none.
        std::string word(row.keyword);
        // For "print" the six near misses are "printx", "rint", "prin", "xrint", "prinx" and
        // "Print"; subtracting 32 from a lowercase ASCII letter gives its capital.
        for (const std::string& near : {word + "x", word.substr(1), word.substr(0, word.size() - 1),
                                        "x" + word.substr(1), word.substr(0, word.size() - 1) + "x",
                                        std::string(1, word[0] - 32) + word.substr(1)}) {
            EXPECT_EQ(keywordStatement(near), Statement::None) << near;
        }
    }
}

TEST(Syntax, WordsKeepTheirColumns) {
    // Columns cover the bytes a word was read from, quotes included; the text is the
    // interpreter's token.
    SourceFile source("  set_at \"a b\"c x\"y z\" \"\"  # note\r\n\n# only\nprint \"open");
    ASSERT_EQ(source.lineCount(), 4u);
    const SourceLine& first = source.line(0);
    // The comment column is that of '#': two leading spaces, words ending at column 25, two more
    // spaces, so 27.
    EXPECT_EQ(first.comment, 27u);
    ASSERT_EQ(first.programLine, 0u);
    // A closing quote ends a word, so "a b" and c are two words with adjacent spans 9 to 14 and 14
    // to 15, while a quote opened inside a word joins it, so x"y z" reads as the one word xy z.
    // The empty pair "" is still a word, with empty text over two columns.
    const struct {
        std::string text;
        std::uint32_t begin;
        std::uint32_t end;
    } words[] = {{"set_at", 2, 8}, {"a b", 9, 14}, {"c", 14, 15}, {"xy z", 16, 22}, {"", 23, 25}};
    ASSERT_EQ(source.wordCount(0), std::size(words));
    for (std::size_t k = 0; k < std::size(words); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(source.word(0, k), words[k].text);
        EXPECT_EQ(source.span(0, k).begin, words[k].begin);
        EXPECT_EQ(source.span(0, k).end, words[k].end);
    }
    // Blank lines and lines holding only a comment get no program line; the comment-only line at
    // index 2 has its comment at column 0.
    EXPECT_EQ(source.line(1).programLine, kNoLine);
    EXPECT_EQ(source.line(2).programLine, kNoLine);
    EXPECT_EQ(source.line(2).comment, 0u);
    ASSERT_EQ(source.line(3).programLine, 1u);
    EXPECT_EQ(source.sourceIndex(1), 3u);
    // An unclosed quote runs to the end of the text: the word starts at the quote in column 6 and
    // ends at 11, after "open".
    EXPECT_EQ(source.word(1, 1), "open");
    EXPECT_EQ(source.span(1, 1).begin, 6u);
    EXPECT_EQ(source.span(1, 1).end, 11u);
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

TEST(Syntax, GatheringStopsAtEndOrAtItsOwnLevel) {
    SourceFile source(joinLines({"if a == 1", "print a", "elif a == 2", "while b < 3",
                                 "set b = b + 1", "end", "else", "print c", "end", "print d"}));
    // With Split, next is the splitting line itself, so the following arm is read from there; with
    // End, next is one past the end. For the elif at 2, the while at 3 and its end at 5 sit one
    // level down, so the else at 6 is the first stop at the body's own level. The plain print at 9
    // gathers an empty body up to the unit's end at 10.
    const struct {
        std::uint32_t opener;
        std::uint32_t begin;
        std::uint32_t end;
        std::uint32_t next;
        BlockStop stop;
    } cases[] = {
        {0, 1, 2, 2, BlockStop::Split},
        {2, 3, 6, 6, BlockStop::Split},
        {6, 7, 8, 9, BlockStop::End},
        {3, 4, 5, 6, BlockStop::End},
        {9, 10, 10, 10, BlockStop::EndOfProgram},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opener);
        Block block = source.blocks().gather(c.opener, 10);
        EXPECT_EQ(block.begin, c.begin);
        EXPECT_EQ(block.end, c.end);
        EXPECT_EQ(block.next, c.next);
        EXPECT_EQ(block.stop, c.stop);
    }
    // Inside a unit that ends early, gathering stops at the unit's end.
    Block cut = source.blocks().gather(3, 5);
    EXPECT_EQ(cut.end, 5u);
    EXPECT_EQ(cut.stop, BlockStop::EndOfProgram);
}

// The stops of every line, plain lines included, against a walk forward from the line itself, on
// random runs of block statements long enough to span several of the 64-line words that the
// stops are found through.
TEST(Syntax, GatheringMatchesAWalkForward) {
    const Statement kinds[] = {Statement::If,    Statement::Elif,  Statement::Else,
                               Statement::End,   Statement::While, Statement::Def,
                               Statement::Print, Statement::None,  Statement::Foreach};
    // A fixed seed makes every round reproducible from the round number in the failure message.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        std::vector<Statement> statements(random() % 400);
        for (Statement& statement : statements) {
            // Plain lines in long stretches now and then, so that whole words hold none else.
            statement = round % 4 == 0 && random() % 8 != 0 ? Statement::Print
                                                            : kinds[random() % std::size(kinds)];
        }
        BlockStructure blocks(statements);
        auto size = static_cast<std::uint32_t>(statements.size());
        for (std::uint32_t opener = 0; opener < size; ++opener) {
            // unitEnd lies between opener + 1 and size, so every unit holds at least the opener.
            std::uint32_t unitEnd = opener + 1 + random() % (size - opener);
            Block expected{opener, opener + 1, unitEnd, unitEnd, BlockStop::EndOfProgram};
            int depth = 0; // nesting below the level after the opener
            for (std::uint32_t q = opener + 1; q < unitEnd; ++q) {
                BlockRole role = blockRole(statements[q]);
                // Only roles at depth 0 can stop the block, so depth never falls below 0: a Closes
                // there ends the walk before any decrement.
                if (depth == 0 && role == BlockRole::Closes) {
                    expected = {opener, opener + 1, q, q + 1, BlockStop::End};
                    break;
                }
                if (depth == 0 && role == BlockRole::Splits) {
                    expected = {opener, opener + 1, q, q, BlockStop::Split};
                    break;
                }
                // Matching deepens the level as Opens does, so its end pairs with it and does not
                // close the block; a split inside a deeper level changes nothing.
                depth += role == BlockRole::Opens || role == BlockRole::Matching ? 1 : 0;
                depth -= role == BlockRole::Closes ? 1 : 0;
            }
            Block block = blocks.gather(opener, unitEnd);
            ASSERT_EQ(std::tie(block.end, block.next, block.stop),
                      std::tie(expected.end, expected.next, expected.stop))
                << "round " << round << ", line " << opener << " of " << size;
        }
    }
}

TEST(Syntax, OutlineShowsHowTheLoopMeetsEachLine) {
    using R = LineRole;
    // Each case lists the role and depth the outline gives every line. In the first, the end at
    // index 2 closes the if, yet the else after it is still an Arm of that chain with its own
    // Closer, so the final end has nothing left and is Skipped. In the foreach case, the foreach
    // line and its end are Skipped and its body stays at depth 1, leaving the if's end as the
    // Closer.
    const struct {
        std::string name;
        std::vector<std::string> lines;
        std::vector<LineRole> roles;
        std::vector<std::uint32_t> depths;
    } cases[] = {
        {"chain continued after its end",
         {"if x == 1", "print a", "end", "else", "print b", "end", "end"},
         {R::Statement, R::Statement, R::Closer, R::Arm, R::Statement, R::Closer, R::Skipped},
         {0, 1, 0, 0, 1, 0, 0}},
        {"else at a loop body's level cuts the body",
         {"while i < 3", "set i = i + 1", "else", "print x", "end"},
         {R::Statement, R::Statement, R::Skipped, R::Statement, R::Skipped},
         {0, 1, 0, 0, 0}},
        {"foreach opens a level for matching only",
         {"if 1 == 1", "foreach x", "print x", "end", "print y", "end"},
         {R::Statement, R::Skipped, R::Statement, R::Skipped, R::Statement, R::Closer},
         {0, 1, 1, 1, 1, 0}},
        {"a missing end takes the rest",
         {"def f a", "while a < 2", "set a = a + 1", "end", "print a"},
         {R::Statement, R::Statement, R::Statement, R::Closer, R::Statement},
         {0, 1, 2, 1, 1}},
        {"a second else ends the chain",
         {"if a == 1", "else", "print b", "else", "print c", "end"},
         {R::Statement, R::Arm, R::Statement, R::Skipped, R::Statement, R::Skipped},
         {0, 0, 1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SourceFile source(joinLines(c.lines));
        const Outline& outline = source.outline();
        for (std::uint32_t line = 0; line < c.lines.size(); ++line) {
            SCOPED_TRACE(c.lines[line]);
            EXPECT_EQ(outline.roles[line], c.roles[line]);
            EXPECT_EQ(outline.depth(line), c.depths[line]);
        }
    }
}

TEST(Syntax, DeepNestingNeedsNoMachineStack) {
    // Each if opens a level that is never closed, so the print at index kDepth is kDepth levels
    // deep and the outline holds one block per if.
    constexpr int kDepth = 200000;
    std::string text;
    for (int i = 0; i < kDepth; ++i) {
        text += "if 1 == 1\n";
    }
    text += "print deep\n";
    SourceFile source(std::move(text));
    EXPECT_EQ(source.outline().depth(kDepth), static_cast<std::uint32_t>(kDepth));
    EXPECT_EQ(source.outline().blocks.size(), static_cast<std::size_t>(kDepth));
}

} // namespace
} // namespace marlun
