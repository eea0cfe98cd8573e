// Embedding: runScript's statement budget, text limit, streams and interrupt flag.
#include <atomic>
#include <chrono>
#include <ios>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "interp/interpreter.h"

namespace marlun {
namespace {

// Pairs the status runScript returned with everything the script wrote, so a case can check both
// where a run stopped and what it had printed by then.
struct Outcome {
    RunStatus status;
    std::string output;
};

// Gives each run a fresh input stream holding only the given text and an empty output stream. The
// output is read after runScript returns, so a run that stops early still reports what it printed
// before stopping.
Outcome run(std::string_view script, RunOptions options, std::string_view input = {}) {
    std::istringstream in{std::string(input)};
    std::ostringstream out;
    RunStatus status = runScript(script, in, out, options);
    return {status, out.str()};
}

TEST(Budget, CountsStatementsNotOperations) {
    const std::string loop = "set i = 0\nwhile i < 3\nset i = i + 1\nend\nprint i\n";
    const std::string longLoop = "set i = 0\nwhile i < 3\nset i = i + 1 + 0\nend\nprint i\n";
    // In each case the budget is the number of statements allowed, and a spent budget keeps the
    // output of the statements that ran. The plain loop needs exactly nine statements: with eight
    // it prints nothing, because its print is the ninth.
    const struct {
        std::string script;
        std::uint64_t budget;
        RunStatus status;
        std::string output;
    } cases[] = {
        {"print a\n", 1, RunStatus::Finished, "a\n"},
        {"set x = 1 + 2 + 3 + 4\nprint x\n", 2, RunStatus::Finished, "10\n"},
        {"set x = 1 + 2 * 3 - 4\nprint x\n", 1, RunStatus::BudgetSpent, ""},
        {"set s = a\nset s = s + b + c + d\nprint s\n", 3, RunStatus::Finished, "abcd\n"},
        {"set s = a\nset s = s + b + c + d\nprint s\n", 2, RunStatus::BudgetSpent, ""},
        // set, while, three passes of (set, condition tested again), print: 9 statements.
        {loop, 9, RunStatus::Finished, "3\n"},
        {loop, 8, RunStatus::BudgetSpent, ""},
        {longLoop, 9, RunStatus::Finished, "3\n"},
        {"if 1 == 1\nprint yes\nelse\nprint no\nend\n", 2, RunStatus::Finished, "yes\n"},
        // Stores into words that read as numbers take an extra step inside the statement.
        {"set 5 = 2 * 3 + 1\nlen 7 abc\nprint 5\nprint 7\n", 4, RunStatus::Finished, "7\n3\n"},
        {"set 5 = 2 * 3 + 1\nlen 7 abc\nprint 5\nprint 7\n", 3, RunStatus::BudgetSpent, "7\n"},
        {"def f n\nreturn n\nend\nset x = call f 7\nprint x\n", 4, RunStatus::Finished, "7\n"},
        // Loops and recursion that do nothing else still spend it.
        {"while 1 == 1\nend\n", 1000, RunStatus::BudgetSpent, ""},
        {"def f\ncall f\nend\ncall f\n", 1000, RunStatus::BudgetSpent, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script + " with a budget of " + std::to_string(c.budget));
        Outcome outcome = run(c.script, {.pauses = false, .statementBudget = c.budget});
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.output, c.output);
    }
}

TEST(Budget, NeverStopsInsideAnExpression) {
    for (std::uint64_t budget = 1; budget <= 3; ++budget) {
        SCOPED_TRACE(budget);
        std::istringstream in;
        std::ostringstream out;
        // A budget of b lets the first b statements finish whole. With 1 only x is set, with 2 y
        // follows, and only 3 reaches the last statement and leaves the budget unspent.
        Interpreter interpreter(in, out, {.pauses = false, .statementBudget = budget});
        std::string_view lines[] = {"set x = 1 + 2 * 3 - 4 + 5", "set y = x + x", "set x = 0"};
        interpreter.execute(interpreter.tokenizeProgram(lines));
        EXPECT_EQ(interpreter.budgetSpent(), budget < 3);
        ASSERT_TRUE(interpreter.lookupVariable("x").has_value());
        // x is 8, from 1 + 6 - 4 + 5, whenever the third statement did not run. So 8 shows the
        // whole long expression was evaluated even when the budget ran out right after it.
        EXPECT_EQ(interpreter.lookupVariable("x")->number(), budget == 3 ? 0 : 8);
        EXPECT_EQ(interpreter.lookupVariable("y").has_value(), budget >= 2);
    }
}

// With a limit of 8 bytes, eight a's still finish, while each failing case makes a text of 9 or
// more. The cases are abcde joined with 1234, abc repeated three times, abc extended by def and
// ghi, and ab doubled from 8 bytes to 16.
TEST(TextLimit, HoldsWhereverATextIsMade) {
    const struct {
        const char* what;
        std::string script;
        std::string input;
        RunStatus status;
    } cases[] = {
        {"a word at the limit", "print aaaaaaaa\n", "", RunStatus::Finished},
        {"a word", "print aaaaaaaaa\n", "", RunStatus::OutOfMemory},
        {"a quoted word", "set x = \"a b c d e\"\n", "", RunStatus::OutOfMemory},
        {"an input line at the limit", "input l\nprint l\n", "12345678\n", RunStatus::Finished},
        {"an input line", "input l\nprint l\n", "123456789\n", RunStatus::OutOfMemory},
        {"a join", "set x = abcde + 1234\n", "", RunStatus::OutOfMemory},
        {"a repetition", "set x = abc * 3\n", "", RunStatus::OutOfMemory},
        {"an append in place", "set t = abc\nset t = t + def + ghi\n", "", RunStatus::OutOfMemory},
        {"a doubling", "set t = ab\nwhile 1 == 1\nset t = t + t\nend\n", "",
         RunStatus::OutOfMemory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.script, {.pauses = false, .maxTextSize = 8}, c.input).status, c.status);
    }
}

// Calls that nest past maxCallStack stop the run, whichever way the calls keep their names (on the
// shared slots or in frames of their own) and whatever else they pass; a recursion that stays
// within it runs to its end.
TEST(CallStackLimit, StopsARunawayRecursionOnly) {
    // A countdown: f calls itself on n - 1 until n reaches 0 and returns n. The argument a case
    // appends sets the depth and is also the value printed.
    const std::string counting = "def f n\nif n > 0\nset m = n - 1\nset r = call f m\nend\n"
                                 "return n\nend\nprint before\nset x = call f ";
    const struct {
        const char* what;
        std::string script;
        RunStatus status;
        std::string output;
    } cases[] = {
        {"a bare self-call", "print before\ndef f\ncall f\nend\ncall f\nprint after\n",
         RunStatus::CallsTooDeep, "before\n"},
        {"a counting one without an end",
         "print before\ndef f n\nset m = n + 1\nset r = call f m\nreturn r\nend\n"
         "set x = call f 0\nprint after\n",
         RunStatus::CallsTooDeep, "before\n"},
        {"inside a loop", "print before\ndef f\nwhile 1 == 1\ncall f\nend\nend\ncall f\n",
         RunStatus::CallsTooDeep, "before\n"},
        {"a thousand deep", counting + "1000\nprint x\n", RunStatus::Finished,
         "before\n1000\n"},
    };
    for (const auto& c : cases) {
        // Every case runs once with frameRegisters on and once off, and both modes must give the
        // same status and output.
        for (bool frames : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (frames ? ", frames" : ", shared slots"));
            Outcome outcome =
                run(c.script, {.pauses = false, .maxCallStack = 1 << 20, .frameRegisters = frames});
            EXPECT_EQ(outcome.status, c.status);
            EXPECT_EQ(outcome.output, c.output);
        }
    }
}

// Accepts `room` bytes, then refuses every write.
class FullBuffer : public std::streambuf {
  public:
    // room is how many more bytes the buffer will take, and received keeps the bytes it took.
    explicit FullBuffer(std::size_t bytes) : room(bytes) {}
    std::string received;

  protected:
    // Called for a single character when no put area is set. An end-of-file marker is answered
    // with a non-eof value, which means success. A real character goes through xsputn, so both
    // paths share one limit, and it fails with eof once no room is left.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        // Takes as much of the write as fits and reports the shorter count, so the stream sees a
        // partial write rather than all or nothing.
        auto taken = std::min(room, static_cast<std::size_t>(count));
        received.append(bytes, taken);
        room -= taken;
        return static_cast<std::streamsize>(taken);
    }

  private:
    std::size_t room;
};

TEST(Streams, FailedOutputStopsTheRunAndKeepsWhatArrived) {
    FullBuffer buffer(10);
    std::ostream out(&buffer);
    // Both streams throw on any failed state, yet the test receives a status, so the run reports
    // the refused write itself instead of letting an exception reach the caller.
    out.exceptions(std::ios::badbit | std::ios::failbit | std::ios::eofbit);
    std::istringstream in;
    in.exceptions(std::ios::badbit | std::ios::failbit | std::ios::eofbit);
    // Without the stop, the loop would print forever.
    RunStatus status = runScript("print 12345\nwhile 1 == 1\nprint more\nend\n", in, out,
                                 {.terminal = true, .pauses = false});
    EXPECT_EQ(status, RunStatus::OutputFailed);
    // print 12345 fills 6 of the 10 bytes, and the first print more takes the last 4. Its newline
    // is the first byte refused.
    EXPECT_EQ(buffer.received, "12345\nmore");
}

TEST(Streams, ExceptionMasksOfTheCallerPlayNoPart) {
    std::istringstream in("one\n");
    in.exceptions(std::ios::badbit | std::ios::failbit | std::ios::eofbit);
    std::ostringstream out;
    out.exceptions(std::ios::badbit | std::ios::failbit | std::ios::eofbit);
    // The input holds one line, so the second and third reads find the end of the stream. With
    // these masks that would throw, yet the run finishes and b prints as an empty line.
    RunStatus status = runScript("input a\ninput b\ninput c\nprint a\nprint b\n", in, out, {});
    EXPECT_EQ(status, RunStatus::Finished);
    EXPECT_EQ(out.str(), "one\n\n");
}

TEST(Interrupt, StopsLoopsCallsAndPauses) {
    const struct {
        const char* what;
        std::string script;
    } cases[] = {
        {"a loop", "print started\nwhile 1 == 1\nend\n"},
        {"recursion", "print started\ndef f\ncall f\nend\ncall f\n"},
        {"a pause", "print started\nwait 1000\nprint late\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A second thread raises the flag after 50 milliseconds, while the script is already in
        // its loop, recursion or pause. The five-second bound checks that the run noticed the flag
        // rather than ending some other way.
        std::atomic<int> flag{0};
        std::thread raiser([&flag] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            flag = 1;
        });
        auto begin = std::chrono::steady_clock::now();
        // Pauses are on, so the wait statement really pauses and the interrupt has to cut it
        // short.
        Outcome outcome = run(c.script, {.pauses = true, .interrupt = &flag});
        auto took = std::chrono::steady_clock::now() - begin;
        raiser.join();
        EXPECT_EQ(outcome.status, RunStatus::Interrupted);
        EXPECT_EQ(outcome.output, "started\n");
        EXPECT_LT(took, std::chrono::seconds(5));
    }
}

TEST(Interrupt, RaisedBeforeInputReadsNothing) {
    std::atomic<int> flag{1};
    // The flag is raised before the run starts, yet print a still appears. The run stops at the
    // input statement without printing x.
    Outcome outcome = run("print a\ninput x\nprint x\n", {.interrupt = &flag}, "line\n");
    EXPECT_EQ(outcome.status, RunStatus::Interrupted);
    EXPECT_EQ(outcome.output, "a\n");
}

} // namespace
} // namespace marlun
