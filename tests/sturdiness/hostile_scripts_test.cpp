// Hostile scripts run through the library: nesting and recursion a million deep, a million names,
// numbers at the edges of the 32-bit conversions, and operands far longer than any double.
#include <chrono>
#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "interp/interpreter.h"

namespace marlun {
namespace {

#ifdef MARLUN_SANITIZED_TESTS
constexpr int kShallower = 10; // the sanitizers make deep runs several times slower and larger
#else
constexpr int kShallower = 1;
#endif

struct Outcome {
    RunStatus status;
    std::string output;
};

Outcome run(std::string_view script, std::string_view input = {}, bool pauses = false) {
    std::istringstream in{std::string(input)};
    std::ostringstream out;
    RunStatus status =
        runScript(script, in, out, {.pauses = pauses, .maxTextSize = std::size_t{1} << 20});
    return {status, out.str()};
}

std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

TEST(Depth, RecursionAMillionCallsDeep) {
    const struct {
        const char* what;
        std::string script;
        std::string output;
    } cases[] = {
        {"results passed back up through every call", R"(
def down n
if n == 0
return 0
end
set m = n - 1
set r = call down m
set r = r + 1
return r
end
set x = call down 1000000
print x
)",
         "1000000\n"},
        {"return from inside a loop at every level", R"(
def dive n
while 1 == 1
if n == 0
return bottom
end
set m = n - 1
set r = call dive m
return r
end
end
set x = call dive 1000000
print x
)",
         "bottom\n"},
        {"exit at the bottom leaves every call, up to the loop around the first", R"(
def dive n
if n == 0
exit
end
set m = n - 1
call dive m
print unreachable
end
while 1 == 1
call dive 1000000
print unreachable
end
print after
)",
         "after\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome outcome = run(c.script);
        EXPECT_EQ(outcome.status, RunStatus::Finished);
        EXPECT_EQ(outcome.output, c.output);
    }
}

TEST(Depth, BlocksNestedAMillionDeep) {
    // Alternating if-else chains and while loops; each level counts itself once.
    const int depth = 1000000 / kShallower;
    std::string nested = "set x = 0\nset n = 0\n";
    for (int level = 0; level < depth; ++level) {
        nested += level % 2 == 0 ? "if n < 0\nprint wrong\nelse\n" : "while x == 0\n";
        nested += "set n = n + 1\n";
    }
    nested += "set x = 1\nprint bottom\n" + repeated("end\n", depth) + "print n\n";
    Outcome outcome = run(nested);
    EXPECT_EQ(outcome.status, RunStatus::Finished);
    EXPECT_EQ(outcome.output, "bottom\n" + std::to_string(depth) + "\n");

    // Without their ends every block reaches to the end of the script.
    outcome = run("set x = 0\n" + repeated("while x == 0\nif 1 == 1\n", depth / 2) +
                  "set x = 1\nprint once\n");
    EXPECT_EQ(outcome.output, "once\n");

    // One chain of many arms: only the arm that holds runs.
    std::string chain = "set x = " + std::to_string(depth - 1) + "\nif x == -1\nprint wrong\n";
    for (int arm = 0; arm < depth; ++arm) {
        chain += "elif x == " + std::to_string(arm) + "\nprint " + std::to_string(arm) + "\n";
    }
    chain += "else\nprint wrong\nend\n";
    outcome = run(chain);
    EXPECT_EQ(outcome.output, std::to_string(depth - 1) + "\n");
}

TEST(Depth, ContainersNestedAMillionDeep) {
    // Each level is a list or dictionary holding the level below; walking down, copying and
    // dropping them must neither recurse on the machine stack nor leave anything behind.
    const std::string script = R"(
list L
set i = 0
while i < 1000000
list M
push M L
set L = M
set i = i + 1
end
set copy = L
push copy extra
len n copy
print n
set walk = L
set i = 0
while i < 1000000
at 0 walk walk
set i = i + 1
end
print walk
set L = 0
set copy = 0
print dropped
dict D
set i = 0
while i < 1000000
dict E
dict_set E inner D
set D = E
set i = i + 1
end
print kept
)";
    Outcome outcome = run(script);
    EXPECT_EQ(outcome.status, RunStatus::Finished);
    EXPECT_EQ(outcome.output, "2\n[List size: 0]\ndropped\nkept\n");
}

TEST(Width, AMillionNamesKeysAndArguments) {
    // Tables of names and keys that grow far past any initial size, and one call binding a
    // hundred thousand parameters.
    const int names = 1000000 / kShallower;
    const int params = 100000 / kShallower;
    std::string script;
    for (int i = 0; i < names; ++i) {
        script += "set v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    }
    script += "set sum = v0 + v" + std::to_string(names - 1) + "\nprint sum\n";
    script += "dict d\n";
    for (int i = 0; i < names / 5; ++i) {
        script += "dict_set d k" + std::to_string(i) + " " + std::to_string(i) + "\n";
    }
    script += "dict_set d k0 again\nlen n d\nprint n\ndict_get x d k0\nprint x\n";
    script += "def f";
    for (int i = 0; i < params; ++i) {
        script += " p" + std::to_string(i);
    }
    script += "\nreturn p" + std::to_string(params - 1) + "\nend\nset r = call f";
    for (int i = 0; i < params; ++i) {
        script += " " + std::to_string(i);
    }
    script += "\nprint r\n";
    Outcome outcome = run(script);
    EXPECT_EQ(outcome.status, RunStatus::Finished);
    EXPECT_EQ(outcome.output, std::to_string(names - 1) + "\n" + std::to_string(names / 5) +
                                  "\nagain\n" + std::to_string(params - 1) + "\n");
}

TEST(Width, ThousandsOfBlocksInOneBody) {
    // Long runs of if chains, loops and definitions side by side, at the top level, in a function
    // and in a loop: each block runs where its line stands, whatever order they are compiled in.
    const int chains = 3000;
    std::string body;
    for (int c = 0; c < chains; ++c) {
        std::string k = std::to_string(c % 10);
        body += "if i == " + k + "\nset hit = hit + 1\nelif i < " + k +
                "\nset below = below + 1\nelse\nset above = above + 1\nend\n";
        if (c % 5 == 0) {
            body += "set x = 0\nwhile x < 2\nset x = x + 1\nset loops = loops + 1\nend\n";
        }
    }
    std::string script = "set i = 7\nset hit = 0\nset below = 0\nset above = 0\nset loops = 0\n" +
                         body + "print hit\nprint below\nprint above\nprint loops\n";
    script += "def f\n" + body +
              "return hit\nend\nset r = call f\nprint r\nprint below\nprint above\nprint loops\n";
    script += "set t = 0\nset w = 0\nwhile w < 2\n";
    for (int c = 0; c < chains; ++c) {
        script += "if w == 1\nset t = t + 1\nend\ndef g" + std::to_string(c) + "\nreturn " +
                  std::to_string(c) + "\nend\n";
    }
    script += "set w = w + 1\nend\nset last = call g" + std::to_string(chains - 1) +
              "\nprint t\nprint last\n";
    Outcome outcome = run(script);
    EXPECT_EQ(outcome.status, RunStatus::Finished);
    // Per body: 300 chains hit, 600 below (k 8 and 9), 2100 above, 600 loops of two passes.
    EXPECT_EQ(outcome.output, "300\n600\n2100\n1200\n600\n1200\n4200\n2400\n" +
                                  std::to_string(chains) + "\n" + std::to_string(chains - 1) +
                                  "\n");
}

// The shapes of bench/stress, each read and run at two sizes ten times apart: a compile that grows
// faster than the script (a call graph with an edge from every call to every body of its name
// took minutes for a few thousand definitions) shows as a test that never ends.
TEST(Width, StressShapesAtTwoSizes) {
    const std::string fib = "def fib n first\nif n < 2\nreturn n\nend\nset k = n - 1\n"
                            "set first = call fib k 0\nset k = n - 2\nset second = call fib k 0\n"
                            "set both = first + second\nreturn both\nend\n";
    for (int size : {300, 3000 / kShallower}) {
        SCOPED_TRACE(size);
        std::string chain;
        std::string ring = "var left = 3\n";
        for (int k = 0; k < size; ++k) {
            std::string next = std::to_string(k + 1);
            chain += "def f" + std::to_string(k) + " n\nset n = n + 1\n" +
                     (k + 1 < size ? "set n = call f" + next + " n\n" : std::string()) +
                     "return n\nend\n";
            ring += "def g" + std::to_string(k) + " n\nif left > 0\nset left = left - 1\ncall g" +
                    std::to_string((k + 1) % size) + " n\nend\nend\n";
        }
        const struct {
            const char* what;
            std::string script;
            std::string output;
        } cases[] = {
            {"a recursive function defined again and called, over and over",
             repeated(fib + "set r = call fib 5 0\nprint r\n", size), repeated("5\n", size)},
            {"definitions of one name in a function never called",
             "def never x\n" + repeated(fib, size) + "end\nprint 1\n", "1\n"},
            {"definitions nested in each other",
             "def outer x\n" + repeated("def f a b\nset a = a + b * 2\nprint a\n", size) +
                 repeated("end\n", size) + "end\nprint 1\n",
             "1\n"},
            {"a chain of calls", chain + "set r = call f0 0\nprint r\n",
             std::to_string(size) + "\n"},
            {"a ring of calls", ring + "call g0 1\nprint left\n", "0\n"},
            {"a long body", "def big a b\n" + repeated("set v = a + b * 3\nset a = v - a\n", size) +
                                "return a\nend\nset r = call big 1 2\nprint r\n",
             "6\n"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            Outcome outcome = run(c.script);
            EXPECT_EQ(outcome.status, RunStatus::Finished);
            EXPECT_EQ(outcome.output, c.output);
        }
    }
}

TEST(Width, LongBlocksFarApart) {
    // Blocks of hundreds of lines after thousands of plain ones, a function defined first and
    // called last, a chain whose arms lie far apart: a large script lets go of the lines it has
    // compiled, and the blocks still waiting to be compiled must keep theirs.
    const int block = 400;
    const int plain = 9000;
    const int rounds = 3;
    std::string script =
        "set n = 0\nset m = 0\ndef f\n" + repeated("set m = m + 1\n", block) + "return m\nend\n";
    for (int round = 0; round < rounds; ++round) {
        script += repeated("set n = n + 1\n", plain) + "if n < 0\n" +
                  repeated("set n = 0\n", block) + "elif n > 0\n" +
                  repeated("set n = n + 2\n", block) + "end\n";
    }
    script += "set w = 0\nwhile w < 3\n" + repeated("set n = n + 1\n", block) +
              "set w = w + 1\nend\nset r = call f\nprint n\nprint r\n";
    Outcome outcome = run(script);
    EXPECT_EQ(outcome.status, RunStatus::Finished);
    EXPECT_EQ(outcome.output, std::to_string(rounds * (plain + 2 * block) + 3 * block) + "\n" +
                                  std::to_string(block) + "\n");
}

TEST(NumberEdges, IndexesCountsAndRemainders) {
    // Every place a number becomes a 32-bit integer: truncation toward zero, and NaN or anything
    // outside the signed range gives -2147483648, which no index accepts. Values 2^32 away from a
    // valid index catch a conversion that wraps instead.
    const struct {
        const char* value;
        const char* atList; // at <value> on the list [a b c]
        const char* atText; // at <value> on the text xyz
        const char* setAtList;
        const char* setAtText;
        const char* repeated;    // ab * <value>
        const char* sevenModulo; // 7 % <value>
        const char* moduloTen;   // <value> % 10
    } cases[] = {
        {"nan", "none", "none", "abc", "xyz", "", "7", "-8"},
        {"inf", "none", "none", "abc", "xyz", "", "7", "-8"},
        {"-inf", "none", "none", "abc", "xyz", "", "7", "-8"},
        {"1e10", "none", "none", "abc", "xyz", "", "7", "-8"},
        {"2147483648", "none", "none", "abc", "xyz", "", "7", "-8"},
        {"-2147483649", "none", "none", "abc", "xyz", "", "7", "-8"},
        {"4294967296", "none", "none", "abc", "xyz", "", "7", "-8"},
        {"4294967297", "none", "none", "abc", "xyz", "", "7", "-8"},
        {"-4294967295", "none", "none", "abc", "xyz", "", "7", "-8"},
        {"-2147483648", "none", "none", "abc", "xyz", "", "7", "-8"},
        {"-2147483648.9", "none", "none", "abc", "xyz", "", "7", "-8"},
        {"2147483647", "none", "none", "abc", "xyz", nullptr, "7", "7"},
        {"-1", "none", "none", "abc", "xyz", "", "0", "-1"},
        {"-0", "a", "x", "Zbc", "Zyz", "", "0", "0"},
        {"-0.9", "a", "x", "Zbc", "Zyz", "", "0", "0"},
        {"2.9", "c", "z", "abZ", "xyZ", "abab", "1", "2"},
        {"0x1.4p1", "c", "z", "abZ", "xyZ", "abab", "1", "2"},
        // Too large for a double, so a plain word, and a word counts as 0.
        {"1e999", "a", "x", "Zbc", "Zyz", "0", "0", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string v = c.value;
        std::string script = "list L\npush L a\npush L b\npush L c\nset s = xyz\n";
        script += "set x = none\nat " + v + " L x\nprint x\n";
        script += "set x = none\nat " + v + " s x\nprint x\n";
        script += "set_at " + v + " L Z\nat 0 L p\nat 1 L q\nat 2 L r\nset items = p + q + r\n";
        script += "print items\nset_at " + v + " s Z\nprint s\n";
        script += "set m = 7 % " + v + "\nprint m\nset m = " + v + " % 10\nprint m\n";
        // x % -1 is 0 for every x, the smallest 32-bit integer included.
        script += "set m = " + v + " % -1\nprint m\n";
        std::string expected = std::string(c.atList) + "\n" + c.atText + "\n" + c.setAtList + "\n" +
                               c.setAtText + "\n" + c.sevenModulo + "\n" + c.moduloTen + "\n0\n";
        if (c.repeated != nullptr) {
            script += "set r = \"<\" + ab * " + v + " + \">\"\nprint r\n";
            expected += "<" + std::string(c.repeated) + ">\n";
        }
        Outcome outcome = run(script);
        EXPECT_EQ(outcome.status, RunStatus::Finished);
        EXPECT_EQ(outcome.output, expected);
    }
}

TEST(NumberEdges, RepetitionTooLargeForMemoryEndsTheRun) {
    Outcome outcome = run("print before\nset r = ab * 2147483647\nprint after\n");
    EXPECT_EQ(outcome.status, RunStatus::OutOfMemory);
    EXPECT_EQ(outcome.output, "before\n");
}

TEST(NumberEdges, MissingOperandCountsAsZero) {
    const struct {
        const char* expression;
        const char* result;
    } cases[] = {
        {"x +", "0x"},     // 0 + the word x joins texts
        {"\"\" +", "0"},   // 0 + the empty text
        {"- inf", "-inf"}, // 0 - inf
        {"ab * 3 *", "0"}, // 0 * the text ababab
        {"3 /", "0"},      // 0 / 3
        {"+", "0"},        // 0 + 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        Outcome outcome = run(std::string("set r = ") + c.expression + "\nprint r\n");
        EXPECT_EQ(outcome.output, std::string(c.result) + "\n");
    }
}

TEST(NumberEdges, WaitNeverPausesOutOfRange) {
    // Each of these is NaN, outside the 32-bit range once in milliseconds, or not above zero; a
    // conversion that wraps would pause 5 seconds on the sixth. The last line pauses 50 ms, so the
    // run shows that pauses are on.
    const std::string script = "wait nan\nwait inf\nwait -inf\nwait 1e10\nwait 2147484\n"
                               "wait 4294972.296\nwait -2147483.649\nwait -0\nwait -1\n"
                               "wait 0.0004\nwait 1e999\nwait 0.05\nprint done\n";
    auto start = std::chrono::steady_clock::now();
    Outcome outcome = run(script, {}, true);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.output, "done\n");
    EXPECT_GE(elapsed, std::chrono::milliseconds(50));
    EXPECT_LT(elapsed, std::chrono::seconds(2));
}

TEST(LongOperands, FiveThousandDigits) {
    // Integer texts of 5000 digits: beyond any double, so plain words; the same digits after
    // leading zeros, or after a point, are ordinary numbers.
    const std::string ones = repeated("1", 5000);
    const std::string one = repeated("0", 4999) + "1";
    const std::string tiny = "0." + repeated("0", 4999) + "1";
    const std::string script =
        "set x = " + ones + "\nlen n x\nprint n\n" + "set y = " + ones +
        " + 1\nlen n y\nprint n\n" + "set y = " + ones + " * 2\nlen n y\nprint n\n" +
        "set y = 2 * " + ones + "\nprint y\n" + "set y = " + one + " + 1\nprint y\n" +
        "set y = 1." + repeated("0", 5000) + " + 1\nprint y\n" + "set y = " + tiny +
        "\nlen n y\nprint n\n" + "list L\npush L a\npush L b\n" + "at " + ones + " L e\nprint e\n" +
        "at " + one + " L e\nprint e\n" + "if " + ones + " == " + ones + "\nprint same\nend\n" +
        "if " + one + " == 1\nprint one\nend\n" + "dict d\ndict_set d " + ones + " found\n" +
        "dict_get v d " + ones + "\nprint v\n" +
        // The same digits typed at the console are a text too.
        "input t\nif t == " + ones + "\nprint typed\nend\n" +
        "set y = t * 1\nlen n y\nprint n\nset y = 3 * t\nprint y\n" +
        "if t > 1\nprint wrong\nend\n";
    Outcome outcome = run(script, ones + "\n");
    EXPECT_EQ(outcome.status, RunStatus::Finished);
    EXPECT_EQ(outcome.output, "5000\n5001\n10000\n0\n2\n2\n5002\n"
                              "a\nb\nsame\none\nfound\ntyped\n5000\n0\n");
}

} // namespace
} // namespace marlun
