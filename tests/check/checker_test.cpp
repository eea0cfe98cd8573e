// The checker library: the cases most likely to raise a false alarm, what a replacement makes of
// its line, and the model the language server reads.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "check/checker.h"

namespace marlun {
namespace {

// Wraps the text in a SourceFile and runs the checker on it. With default options every code
// reports: the three-line script in IgnoreCommentsAndOptions gives two findings that way.
std::vector<Finding> check(std::string_view text, const CheckOptions& options = {}) {
    SourceFile source{std::string(text)};
    return checkScript(source, options);
}

std::string describe(const std::vector<Finding>& findings) {
    std::string out;
    for (const Finding& f : findings) {
        out += std::to_string(f.line) + ":" + std::to_string(f.column) + " " + f.code + " " +
               f.message + "\n";
    }
    return out;
}

// Correct scripts that lean on dynamic scope, later definitions and bare words: no error or
// warning may come out of any of them.
TEST(Checker, CorrectScriptsStayClean) {
    // Each case pairs a description, printed when the case fails, with a script meant to give no
    // error or warning.
    const struct {
        const char* what;
        const char* script;
    } cases[] = {
        {"a function reads its caller's local",
         "def show\n  print n\nend\ndef outer n\n  call show\nend\ncall outer 5\n"},
        {"a function updates its caller's local",
         "def bump\n  set c = c + 1\nend\ndef run\n  set c = 0\n  call bump\n  print c\nend\n"
         "call run\n"},
        {"a function calls one defined later",
         "def a\n  call b\nend\ndef b\n  print hi\nend\ncall a\n"},
        {"mutual recursion",
         "def even n\n  if n == 0\n    return 1\n  end\n  set m = n - 1\n  set r = call odd m\n"
         "  return r\nend\ndef odd n\n  if n == 0\n    return 0\n  end\n  set m = n - 1\n"
         "  set r = call even m\n  return r\nend\nset x = call even 4\nprint x\n"},
        {"recursion reassigns its locals before reading them",
         "def f n\n  if n < 1\n    return 0\n  end\n  set m = n - 1\n  set r = call f m\n"
         "  set s = r + n\n  return s\nend\nset t = call f 3\nprint t\n"},
        {"a loop whose condition a called function changes",
         "set n = 5\ndef dec\n  set n = n - 1\nend\nwhile n > 0\n  call dec\nend\n"},
        {"a loop left by exit", "set i = 0\nwhile 1 == 1\n  exit\nend\n"},
        {"a loop whose condition reads a list that push changes",
         "list L\nlen n L\nwhile n < 3\n  push L 1\n  len n L\nend\n"},
        {"a read inside a loop before the assignment later in the body",
         "set i = 0\nwhile i < 3\n  if i > 0\n    print last\n  end\n  set last = i\n"
         "  set i = i + 1\nend\n"},
        {"bare words as texts",
         "print hello\nset a = yes\nif a == yes\n  print ok\nend\nlist l\npush l apple\n"
         "dict d\ndict_set d ada 36\ndict_get x d ada\nprint x\n"},
        {"text repetition and building", "set bar = \"-+\" * 10\nset s = \"\"\nset s = s + 1\n"},
        {"a parameter used as a list",
         "def add xs\n  push xs 1\n  return xs\nend\nlist L\nset L = call add L\n"},
        {"var declares zero", "var count\nset count = count + 1\nprint count\n"},
        {"a def inside a loop called in the same loop",
         "set i = 0\nwhile i < 2\n  def f\n    print x\n  end\n  call f\n  set i = i + 1\nend\n"},
        {"an if chain continued after a nested chain",
         "set x = 2\nif x == 1\n  if x == 1\n    print a\n  else\n    print b\n  end\nelif x == 2\n"
         "  print c\nelse\n  print d\nend\n"},
        {"a comment after end", "if 1 == 1\n  print a\nend # if\n"},
        {"a function defined in each branch",
         "set mode = 1\nif mode == 1\n  def f\n    print one\n  end\nelse\n  def f\n"
         "    print two\n  end\nend\ncall f\n"},
        {"a number compared with the text form of a number from input",
         "input t\nif t == 5\n  print five\nend\n"},
        {"a dictionary key named like a parameter or a later variable",
         "def greet name\n  print name\nend\ndict d\ndict_set d name 1\ndict_get v d name\n"
         "dict_set d total 2\nset total = 3\nprint v\nprint total\n"},
        {"a name named like another but both in use",
         "set total = 1\nset totals = 2\nprint total\nprint totals\n"},
        {"bare words that differ from a list's name in letter case only",
         "list maths\npush maths 90\nprint Maths\ndict marks\ndict_set marks Maths 90\n"
         "set subject = Maths\nif subject == Maths\n  print ok\nend\n"},
        {"a text repeated by numbers taken from a list",
         "list sizes\npush sizes 3\npush sizes 5\nset i = 0\nwhile i < 2\n  at i sizes v\n"
         "  set bar = \"#\" * v\n  print bar\n  set i = i + 1\nend\n"},
    };
    for (const auto& c : cases) {
        std::vector<Finding> findings = check(c.script);
        // Notes are removed first, so only findings of other severities count against a clean
        // script.
        std::erase_if(findings, [](const Finding& f) { return f.severity == Severity::Note; });
        EXPECT_TRUE(findings.empty()) << c.what << "\n" << describe(findings);
    }
}

// Applying a finding's replacement to its line gives the line that was meant.
TEST(Checker, ReplacementsFixTheirLine) {
    // Each script is checked with only its case's code selected, so findings of other rules cannot
    // land at the back of the list.
    const struct {
        const char* script; // the mistake is on the last line
        const char* code;
        const char* fixed;
    } cases[] = {
        {"set x = 1\npritn x", "M001", "print x"},
        {"set x = 1\n  Print x", "M001", "  print x"},
        {"x = 5", "M001", "set x = 5"},
        {"set x = 1\nx += 2", "M001", "set x = x + 2"},
        {"\tprint 1", "M002", "    print 1"},
        {"var total 5", "M010", "var total = 5"},
        {"set t = 1\nset t += 5 * 2", "M012", "set t = t + 5 * 2"},
        {"def f\n  return 1\nend\nvar x = call f", "M013", "set x = call f"},
        {"def f a\n  return a\nend\nset x = f 2", "M013", "set x = call f 2"},
        {"def f(a, b)", "M017", "def f a b"},
        {"set n = 1\nset m = n+1", "M020", "set m = n + 1"},
        {"set n = 1\nset m = -n", "M020", "set m = 0 - n"},
        {"set msg = Hello there", "M021", "set msg = \"Hello there\""},
        {"set line = \"-\" * 5", "M023", "set line = \"-----\""},
        {"set x = - 5", "M027", "set x = -5"},
        {"set x = 1\nif x==1", "M030", "if x == 1"},
        {"set x = 1\nif x = 1", "M031", "if x == 1"},
        {"set x = 1\nwhile x => 1", "M031", "while x >= 1"},
        {"set d = True", "M034", "set d = true"},
        {"set x = 1\nif x == 1\nelse if x == 2\nend", "M043", "elif x == 2"},
        {"def greet\nend\ncall graet", "M050", "call greet"},
        {"set total = 1\nprint totl", "M060", "print total"},
        {"list L\npush L 1\nat L 0 x", "M066", "at 0 L x"},
        {"list L\nlen L n", "M066", "len n L"},
        {"wait 500ms", "M067", "wait 0.5"},
    };
    for (const auto& c : cases) {
        std::string text = c.script;
        SourceFile source{text};
        std::vector<Finding> findings = checkScript(source, {.select = {c.code}, .ignore = {}});
        ASSERT_FALSE(findings.empty()) << c.script;
        // The last finding is taken as the one for the script's last line, where the mistake sits.
        const Finding& f = findings.back();
        ASSERT_TRUE(f.replacement.has_value()) << c.script;
        // Finding lines are 1-based while SourceFile::line takes a 0-based index, hence the minus
        // one.
        std::string line(source.line(f.line - 1).text);
        // Columns are 1-based and the end column is exclusive, and these two guards keep the
        // replace below inside the line. For a span from column 1 to column 6, replace starts at
        // index 0 and swaps five characters.
        ASSERT_LE(f.column, f.endColumn);
        ASSERT_LE(f.endColumn - 1, line.size());
        line.replace(f.column - 1, f.endColumn - f.column, *f.replacement);
        EXPECT_EQ(line, c.fixed) << c.script;
    }
}

TEST(Checker, IgnoreCommentsAndOptions) {
    std::string_view script = "set x = 1\npritn x\nprint x y\n";
    EXPECT_EQ(check(script).size(), 2u);
    EXPECT_EQ(check(script, {.select = {"M001"}, .ignore = {}}).size(), 1u);
    // An ignore entry of M0 here covers both codes, so nothing is left.
    EXPECT_EQ(check(script, {.select = {}, .ignore = {"M0"}}).size(), 0u);
    // A trailing ignore comment with no code suppresses every finding on its own line.
    EXPECT_EQ(check("set x = 1\npritn x # marlun-check: ignore\n").size(), 0u);
    // Text after the code, such as a parenthesised reason, does not stop the comment from working.
    EXPECT_EQ(check("set x = 1\npritn x # marlun-check: ignore M001 (kept on purpose)\n").size(),
              0u);
    // Placed before the first statement, the ignore comment covers the whole script, so both
    // misspellings are silenced.
    EXPECT_EQ(check("# marlun-check: ignore M001\nset x = 1\npritn x\npritn y\n").size(), 0u);
    // An ignore comment after the first statement covers only its own line.
    EXPECT_EQ(check("set x = 1\n# marlun-check: ignore M001\npritn x\n").size(), 1u);
}

// One fault may give two findings, each under its own code: a rule never keeps quiet to spare
// another, and what a message says of the interpreter is what it does.
TEST(Checker, FindingsOfOneLineStandSideBySide) {
    // Lists the codes of a full run in the order the checker returns them, each followed by a
    // space.
    auto codes = [](std::string_view script) {
        std::string out;
        for (const Finding& f : check(script)) {
            out += f.code + " ";
        }
        return out;
    };
    // A tab joins a and b; the word count is still wrong beside it.
    EXPECT_EQ(codes("set a = 1\nprint a\tb c d\n"), "M004 M016 ");
    // Selecting M016 alone or ignoring M004 leaves one finding either way. The word-count rule
    // therefore reports whether or not the tab rule runs.
    EXPECT_EQ(check("set a = 1\nprint a\tb c d\n", {.select = {"M016"}, .ignore = {}}).size(), 1u);
    EXPECT_EQ(check("set a = 1\nprint a\tb c d\n", {.select = {}, .ignore = {"M004"}}).size(), 1u);
    // A text read by input times a number repeats the text.
    std::vector<Finding> times = check("input n\nset m = n * 3\nprint m\n");
    ASSERT_EQ(times.size(), 1u) << describe(times);
    EXPECT_NE(times[0].message.find("repeats the text"), std::string::npos) << times[0].message;
    std::vector<Finding> byText = check("input n\nset m = 3 * n\nprint m\n");
    ASSERT_EQ(byText.size(), 1u) << describe(byText);
    EXPECT_NE(byText[0].message.find("counts as 0"), std::string::npos) << byText[0].message;
}

/// The scripts of a folder beside this file, each with its text.
std::vector<std::pair<std::string, std::string>> scriptsIn(std::string_view folder) {
    std::vector<std::pair<std::string, std::string>> scripts;
    std::error_code error;
    // MARLUN_CHECK_TESTS must be defined by the build as the folder holding the bad and good
    // script folders.
    std::filesystem::path dir = std::filesystem::path(MARLUN_CHECK_TESTS) / folder;
    // The error_code overload turns a missing or unreadable folder into an empty loop instead of
    // an exception. The caller then skips the test.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        if (entry.path().extension() != ".mrl") {
            continue;
        }
        // The file is read in binary so its bytes reach the checker unchanged.
        std::ifstream file(entry.path(), std::ios::binary);
        scripts.emplace_back(entry.path().filename().string(),
                             std::string(std::istreambuf_iterator<char>(file), {}));
    }
    // Sorting by file name makes the order, and so the failure output, the same on every platform.
    std::sort(scripts.begin(), scripts.end());
    return scripts;
}

// Rules are independent: each code selected alone gives exactly what the full run gives under
// it, on every seeded mistake and every clean script.
TEST(Checker, EveryCodeAloneGivesTheFullRunsFindings) {
    std::vector<std::pair<std::string, std::string>> scripts = scriptsIn("bad");
    for (auto& script : scriptsIn("good")) {
        scripts.push_back(std::move(script));
    }
    if (scripts.empty()) {
        GTEST_SKIP() << "the test scripts are not readable from here";
    }
    for (const auto& [name, text] : scripts) {
        // The full run is the reference: its findings under one code must match a run with only
        // that code selected, compared as rendered text. Ignoring that code must remove exactly
        // that many findings.
        std::vector<Finding> all = check(text);
        for (const CodeInfo& info : checkCodes()) {
            std::vector<Finding> expected;
            std::copy_if(all.begin(), all.end(), std::back_inserter(expected),
                         [&](const Finding& f) { return f.code == info.code; });
            std::vector<Finding> alone =
                check(text, {.select = {std::string(info.code)}, .ignore = {}});
            EXPECT_EQ(describe(alone), describe(expected)) << name << " " << info.code;
            std::vector<Finding> without =
                check(text, {.select = {}, .ignore = {std::string(info.code)}});
            EXPECT_EQ(without.size(), all.size() - expected.size()) << name << " " << info.code;
        }
    }
}

// The flow model settles summaries with work lists, never by recursion: a long chain of calls
// and deep nesting neither overflow the stack nor take quadratic time.
TEST(Checker, LongCallChainsAndDeepNestingAreHandled) {
    // A chain of 100001 functions in which each function calls the next. The last one, written
    // after the loop, only returns, so the whole script is correct and must give no finding at
    // all.
    std::string chain;
    constexpr int kFunctions = 100000;
    for (int i = 0; i < kFunctions; ++i) {
        chain += "def g" + std::to_string(i) + " x\n  set t = x + 1\n  set y = call g" +
                 std::to_string(i + 1) + " t\n  print y\n  return y\nend\n";
    }
    chain += "def g" + std::to_string(kFunctions) + " x\n  return x\nend\nset z = call g0 1\n" +
             "print z\n";
    EXPECT_EQ(describe(check(chain)), "");
    // Each of the 20000 levels opens a def and an if without indentation, and two ends per level
    // close them at the bottom. Only returning matters here, not what is found.
    std::string deep;
    constexpr int kDepth = 20000;
    for (int i = 0; i < kDepth; ++i) {
        deep += "def f" + std::to_string(i) + " n\nif n > 0\n";
    }
    deep += "exit\n";
    for (int i = 0; i < kDepth; ++i) {
        deep += "end\nend\n";
    }
    check(deep); // whatever it finds, it returns
}

TEST(Checker, MissingEndIsPlacedByIndentation) {
    std::vector<Finding> findings = check("set i = 0\nwhile i < 3\n  if i == 1\n    print one\n"
                                          "  set i = i + 1\nend\nprint i\n");
    ASSERT_EQ(findings.size(), 1u) << describe(findings);
    EXPECT_EQ(findings[0].code, "M040");
    EXPECT_EQ(findings[0].line, 3u);
    EXPECT_NE(findings[0].message.find("before line 5"), std::string::npos) << findings[0].message;
}

TEST(Checker, ModelOfAScript) {
    SourceFile source{std::string("def add a b\n  set c = a + b\n  return c\nend\nlist L\n"
                                  "set n = 1\nset n = n + 1\ninput t\nset mix = 1\n"
                                  "set mix = \"x\"\nset r = call add 1 2\n")};
    ScriptModel model = modelScript(source);
    ASSERT_EQ(model.functions.size(), 1u);
    EXPECT_EQ(model.functions[0].name, "add");
    // Unlike Finding::line, defLine counts from 0.
    EXPECT_EQ(model.functions[0].defLine, 0u);
    EXPECT_EQ(model.functions[0].params, (std::vector<std::string>{"a", "b"}));
    // Returns a pointer into model.variables, or null when the name was not recorded.
    auto find = [&](std::string_view name) -> const VariableInfo* {
        for (const VariableInfo& v : model.variables) {
            if (v.name == name) {
                return &v;
            }
        }
        return nullptr;
    };
    // Expected kinds follow each name's assignments. n is only ever a number and t comes from
    // input as text. mix is a number and then a text, so it varies, and r takes a call result, so
    // it is unknown. The parameter a is recorded as assigned on its def line.
    const struct {
        const char* name;
        const char* kind;
        std::vector<std::uint32_t> lines;
    } expected[] = {
        {"L", "list", {4}},        {"n", "number", {5, 6}}, {"t", "text", {7}},
        {"mix", "varies", {8, 9}}, {"r", "unknown", {10}},  {"a", "unknown", {0}},
    };
    for (const auto& e : expected) {
        const VariableInfo* v = find(e.name);
        ASSERT_NE(v, nullptr) << e.name;
        EXPECT_EQ(v->kind, e.kind) << e.name;
        EXPECT_EQ(v->assignedAt, e.lines) << e.name;
    }
}

TEST(Checker, EveryCodeHasItsPage) {
    std::span<const CodeInfo> codes = checkCodes();
    // The table must hold at least 40 codes.
    ASSERT_GE(codes.size(), 40u);
    for (const CodeInfo& info : codes) {
        // Each page begins with "# " and the code. For M001, the first six characters must read "#
        // M001".
        EXPECT_EQ(info.documentation.substr(0, 2 + info.code.size()), "# " + std::string(info.code))
            << info.code;
        EXPECT_FALSE(info.summary.empty()) << info.code;
        // findCode must return a pointer to the very table entry, not to a copy.
        EXPECT_EQ(findCode(info.code), &info);
    }
}

/// The text of the fenced block after a heading of a page.
std::string example(std::string_view page, std::string_view heading) {
    // Finds the heading, then the first fence line after it, then the next fence. For "##
    // Wrong\n```\nx\n```" the result is "x\n". It returns an empty string when the heading or
    // either fence is missing.
    std::size_t at = page.find(heading);
    if (at == std::string_view::npos) {
        return {};
    }
    std::size_t begin = page.find("```\n", at);
    std::size_t end = page.find("```", begin + 4);
    if (begin == std::string_view::npos || end == std::string_view::npos) {
        return {};
    }
    return std::string(page.substr(begin + 4, end - begin - 4));
}

// Every page shows a wrong example that gives its code and a right one that does not.
TEST(Checker, PagesShowTheirCode) {
    for (const CodeInfo& info : checkCodes()) {
        std::string wrong = example(info.documentation, "## Wrong");
        std::string right = example(info.documentation, "## Right");
        ASSERT_FALSE(wrong.empty()) << info.code;
        ASSERT_FALSE(right.empty()) << info.code;
        // The options are aggregate-initialised as select then ignore, so only this page's code is
        // reported.
        CheckOptions only{{std::string(info.code)}, {}};
        // The wrong example must raise its code and the right one must raise nothing under it.
        // Other codes are not selected and so cannot affect either result.
        EXPECT_FALSE(check(wrong, only).empty()) << info.code << " wrong:\n" << wrong;
        EXPECT_TRUE(check(right, only).empty()) << info.code << " right:\n" << right;
    }
}

} // namespace
} // namespace marlun
