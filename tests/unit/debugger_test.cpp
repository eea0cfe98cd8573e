// The debugging engine: which names each frame sees, where steps stop, watches that change
// nothing, and runs that give what they give without it.
#include <functional>
#include <iterator>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "interp/debugger.h"
#include "tests/unit/random_script.h"

namespace marlun {
namespace {

constexpr std::string_view kInput = "42\nhello world\n\n-0.5\r\nlast";

// An interpreter with a debugger on a script, ready to run.
struct Debugged {
    explicit Debugged(std::string_view script)
        : in{std::string(kInput)}, interp(in, out, {.pauses = false, .maxTextSize = 2048}),
          debugger(interp) {
        Program program;
        std::uint32_t number = 0;
        forEachSourceLine(script,
                          [&](std::string_view line) { program.appendSourceLine(line, ++number); });
        debugger.load(program);
    }
    // Runs to the end, as the adapter does: what a run that failed printed still goes out.
    std::string run() {
        try {
            debugger.run();
        } catch (const std::bad_alloc&) {
        } catch (const std::length_error&) {
        }
        interp.flushOutput();
        return out.str();
    }

    std::istringstream in;
    std::ostringstream out;
    Interpreter interp;
    Debugger debugger;
};

// What a frame sees, as "name=value@owner", shadowed bindings marked with "!".
std::string seen(const Debugger& debugger, std::int64_t depth) {
    std::string text;
    for (const SeenName& name : debugger.names(depth)) {
        text += (text.empty() ? "" : " ") + name.name + "=" + toText(name.value) + "@" +
                std::to_string(name.owner) + (name.shadowed ? "!" : "");
    }
    return text;
}

const char* const kScopes = "var total = 10\n"
                            "var n = 99\n"
                            "def addup n\n"
                            "    set inner = total + n\n"
                            "    return inner\n"
                            "end\n"
                            "def outer total\n"
                            "    set r = call addup 5\n"
                            "    print r\n"
                            "end\n"
                            "call outer 1\n";

const char* const kFact = "def fact n\n"
                          "    if n < 2\n"
                          "        return 1\n"
                          "    end\n"
                          "    set m = n - 1\n"
                          "    set r = call fact m\n"
                          "    set p = n * r\n"
                          "    return p\n"
                          "end\n"
                          "set x = call fact 3\n"
                          "print x\n";

TEST(Debugger, NamesEachFrameSees) {
    const struct {
        const char* script;
        std::uint32_t line;
        std::vector<std::string> byDepth; // from the top level in
    } cases[] = {
        // A parameter hides a global; a caller's parameter hides another, and the innermost
        // call reads it there.
        {kScopes,
         4,
         {"total=10@0 n=99@0", "total=1@1 n=99@0 total=10@0!",
          "total=1@1 n=5@2 total=10@0! n=99@0!"}},
        // The deeper call updated the outer call's m and made an r of its own.
        {kFact, 7, {"", "n=3@1 m=1@1", "n=2@2 m=1@1 r=1@2 n=3@1!"}},
        // A parameter without an argument binds nothing: the global shows through.
        {"var a = 1\ndef f a b\n    var c = a\n    print c\nend\ncall f\n",
         4,
         {"a=1@0", "a=1@0 c=1@1"}},
    };
    for (const auto& c : cases) {
        Debugged d(c.script);
        d.debugger.setBreakpoints({LineBreakpoint{c.line, "", "", ""}});
        std::vector<std::string> views;
        std::vector<CallEntry> calls;
        d.debugger.onStop = [&](StopReason) {
            if (views.empty()) {
                calls = d.debugger.callStack();
                for (std::int64_t depth = 0; depth <= calls.front().depth; ++depth) {
                    views.push_back(seen(d.debugger, depth));
                }
            }
            return Resume::Continue;
        };
        d.run();
        EXPECT_EQ(views, c.byDepth) << c.script;
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front().line, c.line);
        EXPECT_EQ(calls.back().depth, 0);
    }
}

TEST(Debugger, CallStackHasCallLines) {
    Debugged d(kScopes);
    d.debugger.setBreakpoints({LineBreakpoint{4, "", "", ""}});
    std::vector<CallEntry> calls;
    d.debugger.onStop = [&](StopReason) {
        calls = d.debugger.callStack();
        return Resume::Continue;
    };
    EXPECT_EQ(d.run(), "6\n");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].function, "addup");
    EXPECT_EQ(calls[0].line, 4u);
    EXPECT_EQ(calls[0].callLine, 8u);
    EXPECT_EQ(calls[1].function, "outer");
    EXPECT_EQ(calls[1].line, 8u);
    EXPECT_EQ(calls[1].callLine, 11u);
    EXPECT_EQ(calls[2].function, "");
    EXPECT_EQ(calls[2].line, 11u);
}

TEST(Debugger, StepTargets) {
    const struct {
        const char* script;
        std::vector<Resume> steps;
        std::vector<std::uint32_t> lines; // the entry, then one per step
    } cases[] = {
        {kFact,
         {Resume::StepOver, Resume::StepIn, Resume::StepOver, Resume::StepOver, Resume::StepIn,
          Resume::StepOut, Resume::StepOver, Resume::StepOver, Resume::StepOver},
         {1, 10, 2, 5, 6, 2, 7, 8, 11}},
        // Over a call stays at its level; out of the top level runs to the end.
        {kFact, {Resume::StepOver, Resume::StepOver, Resume::StepOut}, {1, 10, 11}},
        // The while line on every pass, also where the body ends in "set i = i + 1".
        {"var i = 0\nwhile i < 2\n    set i = i + 1\nend\nprint i\n",
         std::vector<Resume>(7, Resume::StepIn),
         {1, 2, 3, 2, 3, 2, 5}},
        // An if chain stops at the test and the block that runs.
        {"var a = 2\nif a == 1\n    print one\nelif a == 2\n    print two\nelse\n"
         "    print other\nend\nprint done\n",
         std::vector<Resume>(4, Resume::StepOver),
         {1, 2, 5, 9}},
        // exit leaves the loop; return inside a loop leaves the function.
        {"def f\n    while 1 == 1\n        return 3\n    end\nend\nset v = call f\n"
         "while 1 == 1\n    exit\nend\nprint v\n",
         std::vector<Resume>(7, Resume::StepIn),
         {1, 6, 2, 3, 7, 8, 10}},
    };
    for (const auto& c : cases) {
        Debugged d(c.script);
        d.debugger.setStopOnEntry(true);
        std::vector<std::uint32_t> lines;
        std::size_t next = 0;
        d.debugger.onStop = [&](StopReason) {
            lines.push_back(d.debugger.currentLine());
            return next < c.steps.size() ? c.steps[next++] : Resume::Continue;
        };
        d.run();
        EXPECT_EQ(lines, c.lines) << c.script;
    }
}

TEST(Debugger, BreakpointsHoldTheirConditions) {
    const char* loop = "var i = 0\nwhile i < 10\n    set i = i + 1\nend\nprint i\n";
    const struct {
        LineBreakpoint breakpoint;
        std::vector<std::string> stopsAt; // the value of i at each stop
    } cases[] = {
        {{3, "", "", ""}, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
        {{3, "i == 4", "", ""}, {"4"}},
        {{3, "i", "", ""}, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
        {{
             3,
             "",
             "3",
             "",
         },
         {"2"}},
        {{3, "", ">= 9", ""}, {"8", "9"}},
        {{3, "i > 2", "% 3", ""}, {"5", "8"}},
        {{3, "", "not a count", ""}, {}},
        {{3, "", "", "at {i}"}, {}},
        {{4, "", "", ""}, {"10"}}, // the end line moves to the print after it
    };
    for (const auto& c : cases) {
        Debugged d(loop);
        std::vector<std::uint32_t> lines = d.debugger.setBreakpoints({c.breakpoint});
        std::vector<std::string> values;
        std::string logged;
        d.debugger.onStop = [&](StopReason reason) {
            EXPECT_EQ(reason, StopReason::Breakpoint);
            values.push_back(toText(d.debugger.valueOf("i", 0)));
            return Resume::Continue;
        };
        d.debugger.onLog = [&](std::string_view text) { logged += std::string(text) + ","; };
        EXPECT_EQ(d.run(), "10\n");
        EXPECT_EQ(values, c.stopsAt) << c.breakpoint.condition << c.breakpoint.hitCondition;
        if (!c.breakpoint.logMessage.empty()) {
            EXPECT_EQ(logged, "at 0,at 1,at 2,at 3,at 4,at 5,at 6,at 7,at 8,at 9,");
        }
        EXPECT_EQ(lines, std::vector<std::uint32_t>{c.breakpoint.line == 4 ? 5u : 3u});
    }
}

TEST(Debugger, WatchesChangeNothing) {
    Debugged d("var a = 3\nlist items\npush items 7\ndef f\n    print ran\n    return 1\nend\n"
               "print a\n");
    d.debugger.setBreakpoints({LineBreakpoint{8, "", "", ""}});
    const struct {
        const char* expression;
        const char* result; // nullptr: refused
    } cases[] = {
        {"a * 2 + 1", "7"},
        {"a + 1 * 2", "5"},
        {"10 - 4 - 3", "3"},
        {"a < 5", "1"},
        {"a == 4", "0"},
        {"nosuch", "nosuch"},
        {"true + true", "2"},
        {"call f", "f"},
        {"set a = 9", "9"},
        {"items + 0", "0"},
        {"items + x", "[List size: 1]x"},
        {"+ 1 2", "3"},
        {"x * 100000000", nullptr},
        {"   ", nullptr},
    };
    d.debugger.onStop = [&](StopReason) {
        std::vector<std::string> names = d.interp.globalNames();
        for (const auto& c : cases) {
            std::string error;
            std::optional<Value> value = d.debugger.evaluate(c.expression, 0, error);
            if (c.result == nullptr) {
                EXPECT_FALSE(value) << c.expression;
                EXPECT_FALSE(error.empty());
            } else {
                EXPECT_TRUE(value) << c.expression << ": " << error;
                EXPECT_EQ(value ? toText(*value) : error, c.result) << c.expression;
            }
        }
        EXPECT_EQ(toText(d.debugger.valueOf("a", 0)), "3");
        EXPECT_EQ(d.interp.globalNames(), names);
        return Resume::Continue;
    };
    EXPECT_EQ(d.run(), "3\n");
}

TEST(Debugger, AssignReachesTheOwnersBinding) {
    Debugged d("var total = 10\nlist items\npush items 1\npush items 2\ndef f total\n"
               "    print total\nend\ncall f 5\nprint total\nat 1 items second\nprint second\n");
    d.debugger.setBreakpoints({LineBreakpoint{6, "", "", ""}});
    d.debugger.onStop = [&](StopReason) {
        // Inside f: its own total, and the global one its parameter hides.
        EXPECT_TRUE(d.debugger.assign("total", 1, {}, Value::integer(6)));
        EXPECT_TRUE(d.debugger.assign("total", 0, {}, Value::integer(11)));
        EXPECT_TRUE(d.debugger.assign("items", 0, {ItemStep{1, std::nullopt}},
                                      Value(std::string_view("two"))));
        EXPECT_FALSE(d.debugger.assign("items", 0, {ItemStep{2, std::nullopt}}, Value()));
        EXPECT_FALSE(d.debugger.assign("total", 2, {}, Value()));
        EXPECT_FALSE(d.debugger.assign("nosuch", 0, {}, Value()));
        return Resume::Continue;
    };
    EXPECT_EQ(d.run(), "6\n11\ntwo\n");
}

// With a debugger attached and nothing to stop at but every statement, a script prints what it
// prints without one, to the same point: the budget of the plain run is the number of statements
// let run under the debugger.
TEST(Debugger, RandomScriptsRunAsWithoutIt) {
    constexpr std::uint64_t kBudget = 3000;
    int compared = 0;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        const std::string script = randomScript(seed);
        std::istringstream in{std::string(kInput)};
        std::ostringstream out;
        RunStatus status = runScript(script, in, out,
                                     {.pauses = false,
                                      .statementBudget = kBudget,
                                      .maxTextSize = 2048,
                                      .frameRegisters = true});
        Debugged d(script);
        d.debugger.setStopOnEntry(true);
        std::uint64_t statements = 0;
        d.debugger.onStop = [&](StopReason) {
            if (++statements > kBudget) {
                d.debugger.requestTerminate();
            }
            return Resume::StepIn;
        };
        std::string printed = d.run();
        if (status == RunStatus::OutOfMemory && printed != out.str()) {
            continue; // the plain run may fail a text a step earlier, inside one statement
        }
        ++compared;
        std::string unread{std::istreambuf_iterator<char>(d.in.rdbuf()),
                           std::istreambuf_iterator<char>()};
        std::string plainUnread{std::istreambuf_iterator<char>(in.rdbuf()),
                                std::istreambuf_iterator<char>()};
        EXPECT_EQ(printed, out.str()) << "seed " << seed << "\n" << script;
        EXPECT_EQ(unread, plainUnread) << "seed " << seed;
    }
    EXPECT_GT(compared, 250);
}

} // namespace
} // namespace marlun
