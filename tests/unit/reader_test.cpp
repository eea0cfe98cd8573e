// Reader: splitting source text into lines and lines into tokens.
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "interp/interpreter.h"

namespace marlun {
namespace {

class Reader : public ::testing::Test {
  protected:
    std::istringstream input;
    std::ostringstream output;
    Interpreter interpreter{input, output};
};

TEST_F(Reader, TokenizeLine) {
    const struct {
        std::string line;
        TokenLine tokens;
    } cases[] = {
        {R"(print "Hi there")", {"print", "Hi there"}},
        {"set x = a + 1  # note", {"set", "x", "=", "a", "+", "1"}},
        {"   print   x   ", {"print", "x"}},
        {"", {}},
        {"    ", {}},
        {"# only a comment", {}},
        {"   # indented comment", {}},
        // Quoted runs: the only way to write an empty token or keep spaces and '#'.
        {R"(print "")", {"print", ""}},
        {R"("")", {""}},
        {R"("""")", {"", ""}},
        {R"(print "a # b")", {"print", "a # b"}},
        {R"("  padded  ")", {"  padded  "}},
        // Text glued before an opening quote joins the quoted token; text after a closing quote
        // starts a new one.
        {R"(x"y z")", {"xy z"}},
        {R"("a"b)", {"a", "b"}},
        {R"("a"b"c")", {"a", "bc"}},
        {R"(a""b)", {"a", "b"}},
        // An unterminated quote runs to the end of the line, spaces and '#' included.
        {R"(print "abc)", {"print", "abc"}},
        {R"(print ")", {"print"}},
        {R"(print "a # b  )", {"print", "a # b  "}},
        {R"(x"y z)", {"xy z"}},
        // '#' outside quotes cuts the line, even in the middle of a word.
        {"print x# y", {"print", "x"}},
        {R"(print x # "not a token")", {"print", "x"}},
        {R"(print "#" # gone)", {"print", "#"}},
        // Only the space separates; tab, carriage return and backslash are token bytes.
        {"\tprint x", {"\tprint", "x"}},
        {"print\tx", {"print\tx"}},
        {"print x\r", {"print", "x\r"}},
        {R"(a\"b c")", {"a\\b c"}},
        {"caf\xc3\xa9 \xff", {"caf\xc3\xa9", "\xff"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(interpreter.tokenizeLine(c.line), c.tokens);
    }
}

TEST_F(Reader, TokenizeProgramDropsLinesWithoutTokens) {
    const std::vector<std::string_view> lines = {
        "",      "   ", "# comment", "var x = 1", "  # indented comment",
        R"("")", "",    "\tprint x", "  end  ",   R"(print "a b" # note)",
    };
    Program program = interpreter.tokenizeProgram(lines);
    const std::vector<TokenLine> expected = {
        {"var", "x", "=", "1"}, {""}, {"\tprint", "x"}, {"end"}, {"print", "a b"},
    };
    ASSERT_EQ(program.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(program.line(i), expected[i]);
        EXPECT_EQ(program.lineSize(i), expected[i].size());
    }
}

TEST_F(Reader, TokenizeProgramOfNothing) {
    EXPECT_TRUE(interpreter.tokenizeProgram(std::vector<std::string_view>{}).empty());
    const std::vector<std::string_view> blank = {"", " ", "#", "   # x"};
    EXPECT_TRUE(interpreter.tokenizeProgram(blank).empty());
}

TEST(SourceLines, SplitSourceLines) {
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"print 1", {"print 1"}},
        {"print 1\n", {"print 1"}},
        {"a\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"\n", {""}},
        {"\n\n", {"", ""}},
        {"a\n\nb", {"a", "", "b"}},
        // Only a carriage return right before a line feed goes.
        {"a\rb\n", {"a\rb"}},
        {"a\r", {"a\r"}},
        {"a\r\r\n", {"a\r"}},
        {"\r\n", {""}},
        // Nothing else is trimmed.
        {"  a \t\n\tb  ", {"  a \t", "\tb  "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        std::vector<std::string_view> views = splitSourceLines(c.text);
        EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), c.lines);
    }
}

} // namespace
} // namespace marlun
