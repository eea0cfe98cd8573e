// The formatter keeps the words of every line and settles: formatting twice equals once.
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/formatter.h"

namespace marlun {
namespace {

namespace fs = std::filesystem;

// Opens the file in binary mode, so carriage returns reach the formatter as they are.
std::string readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Empty when both programs hold the same lines of the same words; else the first difference.
std::string wordDifference(const Program& before, const Program& after) {
    // A differing line count is reported first, since the lines could then not be paired one to
    // one.
    if (before.size() != after.size()) {
        return "line count " + std::to_string(before.size()) + " became " +
               std::to_string(after.size());
    }
    // Compares the two programs line by line in order and names the first line that differs,
    // counted from 1.
    for (std::size_t line = 0; line < before.size(); ++line) {
        if (before.line(line) != after.line(line)) {
            return "the words of program line " + std::to_string(line + 1) + " changed";
        }
    }
    return "";
}

// Formats text and parses the result again. It then checks two things: the program lines equal
// those of the original, and formatting the result once more gives the same bytes. The notes are
// not checked here.
void expectKeepsWordsAndSettles(const std::string& text, const std::string& name) {
    SourceFile before(text);
    FormatResult once = formatScript(before);
    SourceFile after(once.text);
    EXPECT_EQ(wordDifference(before.program(), after.program()), "") << name;
    EXPECT_EQ(formatScript(after).text, once.text) << name << " changes when formatted again";
}

TEST(Format, KeepsWordsAndSettlesOnTheScriptsOfTheTree) {
    const fs::path root = MARLUN_SOURCE_DIR;
    const struct {
        const char* folder;
        bool everyFile; // the fuzz corpus holds files of any name
    } sources[] = {
        {"fuzz/corpus", true},
        {"tests/scripts", false},
        {"examples", false},
        {"format/tests/cases", false},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.folder);
        bool found = false;
        // Only files ending in .mrl are taken, except under the fuzz corpus, where every regular
        // file counts.
        for (const auto& entry : fs::recursive_directory_iterator(root / source.folder)) {
            if (!entry.is_regular_file() ||
                (!source.everyFile && entry.path().extension() != ".mrl")) {
                continue;
            }
            found = true;
            expectKeepsWordsAndSettles(readBytes(entry.path()), entry.path().string());
        }
        // Each folder must yield at least one script, so an empty or moved folder fails instead of
        // passing with nothing checked.
        EXPECT_TRUE(found) << "no script under " << source.folder;
    }
}

// Programs glued from keywords, words, quotes, comment marks, tabs and carriage returns, with
// any spacing and indentation: the bytes the lexer and the block structure react to.
TEST(Format, KeepsWordsAndSettlesOnRandomPrograms) {
    const std::vector<std::string> pieces = {
        "if",    "elif", "else",   "end",     "while",  "def",    "foreach", "set", "var",
        "print", "call", "return", "exit",    "x",      "y",      "1",       "==",  "<",
        "+",     "=",    "\"",     "\"a b\"", "\"\"",   "# note", "#",       "\t",  "\r",
        "a\"b",  "x#y",  "\"  \"", "\tprint", "set_at", "  ",
    };
    // Three of the five gaps are one space, so most words stand one space apart. No gap and a wide
    // gap are drawn too.
    const std::vector<std::string> gaps = {"", " ", " ", " ", "   "};
    // A fixed seed makes the same 3000 programs each run.
    std::mt19937 random(7);
    auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    for (int program = 0; program < 3000; ++program) {
        std::string text;
        // Each program has up to 29 lines. Each line has up to 6 leading spaces and up to 6
        // pieces, and one line in ten ends in "\r\n".
        std::size_t lines = pick(30);
        for (std::size_t line = 0; line < lines; ++line) {
            text.append(pick(7), ' ');
            std::size_t words = pick(7);
            for (std::size_t word = 0; word < words; ++word) {
                text += pieces[pick(pieces.size())];
                text += gaps[pick(gaps.size())];
            }
            text += pick(10) == 0 ? "\r\n" : "\n";
        }
        if (pick(4) == 0 && !text.empty()) {
            text.pop_back(); // no line end after the last line
        }
        expectKeepsWordsAndSettles(text,
                                   "random program " + std::to_string(program) + ":\n" + text);
        // Stops at the first failing program, so a failure reports that program alone and not
        // every later one too.
        if (HasFailure()) {
            return;
        }
    }
}

TEST(Format, DeepNestingIsIndentedUpToACap) {
    std::string text;
    for (int i = 0; i < 150; ++i) {
        text += "if a == a\n";
    }
    text += "print a\n";
    FormatResult result = formatScript(SourceFile(text));
    // The distance from the line feed before "print a" to the text itself is that line's
    // indentation.
    std::size_t last = result.text.rfind("print a");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(last - (result.text.rfind('\n', last) + 1), 400U);
    ASSERT_EQ(result.notes.size(), 1U);
    EXPECT_EQ(result.notes[0].line, 102U);
}

} // namespace
} // namespace marlun
