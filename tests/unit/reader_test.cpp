// Reader: splitting source text into lines and lines into tokens.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "interp/interpreter.h"
#include "reader/source.h"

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
        // Read in pieces of every size, so that each line end, and each CR LF pair, falls
        // across a piece boundary somewhere: the same lines.
        for (std::size_t size = 1; size <= c.text.size(); ++size) {
            SCOPED_TRACE(size);
            std::vector<std::string> lines;
            auto onLine = [&](std::string_view line) { lines.emplace_back(line); };
            SourceLineSplitter splitter;
            for (std::size_t at = 0; at < c.text.size(); at += size) {
                splitter.add(std::string_view(c.text).substr(at, size), onLine);
            }
            splitter.finish(onLine);
            EXPECT_EQ(lines, c.lines);
        }
    }
}

// A UTF-8 byte-order mark is skipped at the very start of a script, and only there, by the reader
// of files (in pieces cut anywhere), of texts in memory and the tools' SourceFile alike.
TEST(SourceLines, SkipOneByteOrderMarkAtTheStart) {
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"\xEF\xBB\xBFprint 1\n", {"print 1"}},
        {"\xEF\xBB\xBF", {}},
        {"\xEF\xBB\xBF\n", {""}},
        {"\xEF\xBB", {"\xEF\xBB"}},        // part of a mark is ordinary bytes
        {"\xEF\xBBx\n", {"\xEF\xBBx"}},
        {"a\n\xEF\xBB\xBF" "b", {"a", "\xEF\xBB\xBF" "b"}}, // not at the start
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", {"\xEF\xBB\xBFx"}}, // one mark only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        std::vector<std::string_view> views = splitSourceLines(withoutByteOrderMark(c.text));
        EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), c.lines);
        SourceFile file(c.text);
        std::vector<std::string> fileLines;
        for (std::size_t i = 0; i < file.lineCount(); ++i) {
            fileLines.emplace_back(file.line(i).text);
        }
        EXPECT_EQ(fileLines, c.lines);
        EXPECT_EQ(file.hasByteOrderMark(), c.text.starts_with("\xEF\xBB\xBF"));
        for (std::size_t size = 1; size <= c.text.size(); ++size) {
            SCOPED_TRACE(size);
            std::vector<std::string> lines;
            auto onLine = [&](std::string_view line) { lines.emplace_back(line); };
            SourceLineSplitter splitter;
            for (std::size_t at = 0; at < c.text.size(); at += size) {
                splitter.add(std::string_view(c.text).substr(at, size), onLine);
            }
            splitter.finish(onLine);
            EXPECT_EQ(lines, c.lines);
        }
    }
}

// What a message shows of a word: every byte that a terminal shows as nothing or as a blank is
// written out, and everything else stays as it is.
TEST(SourceLines, ShowInvisibleBytes) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"print", "print"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"}, // visible letters stay
        {"\xEF\xBB\xBFprint", "<U+FEFF>print"},
        {"a\xE2\x80\x8B" "b", "a<U+200B>b"},
        {"a\xC2\xA0" "b", "a<U+00A0>b"},
        {"a\tb\r\x01\x7F", "a\\tb\\r\\x01\\x7f"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\xFF\xC3", "\\xff\\xc3"},          // no UTF-8
        {"\xC0\xAF", "\\xc0\\xaf"},          // overlong
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"}, // a surrogate
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(showInvisible(c.text), c.shown);
    }
}

// Lines in, the same tokens and source line numbers out, whatever the lines hold: a line's
// tokens are stored one way up to 255 bytes and another way beyond, and its number only where
// numbers do not go up by one.
TEST(ProgramStore, KeepsTokensAndLineNumbers) {
    std::vector<TokenLine> lines = {
        {"print", "x"},
        {"", "", ""},
        {"a # b", "  spaced  ", "\t\r"},
        {std::string(255, 'a')},
        {std::string(256, 'b'), ""},
        {"set", std::string(250, 'c'), "d"},
    };
    TokenLine many;
    for (int i = 0; i < 100000; ++i) {
        many.push_back(i % 7 == 0 ? std::string() : std::to_string(i));
    }
    lines.push_back(many);
    lines.push_back(TokenLine(255, ""));
    lines.push_back(TokenLine(256, "e"));
    // A first word that is a keyword is kept as its statement.
    lines.push_back({"end"});
    lines.push_back({"print"});
    lines.push_back({"Print", "x"});
    lines.push_back({"x", "print"});
    lines.push_back({"dict_get", "", "d", "k e y"});
    lines.push_back(TokenLine(127, "f"));
    lines.push_back(TokenLine(128, "g")); // 255 bytes written plainly, too many for a byte each
    // Source numbers with gaps, a repeat, a step back and zeros, some across the 64-line words
    // that the numbers are kept in.
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t n = 1; numbers.size() < lines.size(); n += 3) {
        numbers.push_back(n);
    }
    for (std::uint32_t n : {40u, 40u, 7u, 0u, 0u, 8u, 9u, UINT32_MAX, 1u}) {
        numbers.push_back(n);
        lines.push_back({"line", std::to_string(n)});
    }
    for (std::uint32_t i = 0; i < 200; ++i) {
        numbers.push_back(i < 100 || i % 50 == 0 ? 1000 + i : 5000 + 2 * i);
        lines.push_back({"n", std::to_string(i)});
    }

    // Once from source text, plain or quoted, and once from tokens.
    Program fromSource;
    Program fromTokens;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        bool plain = std::all_of(lines[i].begin(), lines[i].end(), [](const std::string& token) {
            return !token.empty() && token.find_first_of(" #\"") == std::string::npos;
        });
        std::string source;
        for (const std::string& token : lines[i]) {
            source +=
                plain ? token + (&token != &lines[i].back() ? " " : "") : "\"" + token + "\" ";
        }
        fromSource.appendSourceLine(source, numbers[i]);
        fromTokens.appendLine(lines[i]);
    }
    fromSource.appendSourceLine("   # nothing", 12345);
    fromTokens.appendLine({});
    fromSource.shrinkToFit();
    fromSource.appendSourceLine("after shrinking", 7);
    lines.push_back({"after", "shrinking"});
    numbers.push_back(7);

    ASSERT_EQ(fromSource.size(), lines.size());
    ASSERT_EQ(fromTokens.size(), lines.size() - 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fromSource.sourceLine(i), numbers[i]);
        EXPECT_EQ(fromSource.line(i), lines[i]);
        ASSERT_EQ(fromSource.lineSize(i), lines[i].size());
        EXPECT_EQ(fromSource.token(i, lines[i].size() - 1), lines[i].back());
        if (i + 1 < lines.size()) {
            EXPECT_EQ(fromTokens.sourceLine(i), 0u);
            EXPECT_EQ(fromTokens.line(i), lines[i]);
        }
    }
}

} // namespace
} // namespace marlun
