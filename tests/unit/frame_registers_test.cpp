// Frame registers against one slot per name: every script must print the same bytes, end the
// same way and read the same input whether runScript keeps a function's own names in its frame
// or runs every name through its shared slot.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define MARLUN_SANITIZER_DEATH_CALLBACK
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define MARLUN_SANITIZER_DEATH_CALLBACK
#endif
#endif
#ifdef MARLUN_SANITIZER_DEATH_CALLBACK
#include <sanitizer/common_interface_defs.h>
#endif

#include "interp/interpreter.h"
#include "tests/unit/random_script.h"

namespace marlun {
namespace {

// Each run reads from a fresh copy of this text. It holds a number, a line with a space, an empty
// line, a line ending in "\r\n" and a last line with no newline, so input reads in both modes meet
// each kind of line end.
constexpr std::string_view kInput = "42\nhello world\n\n-0.5\r\nlast";

// Everything a run shows outside the interpreter. The defaulted == compares status, output and
// unread input, so two runs match only if all three agree.
struct Outcome {
    RunStatus status;
    std::string output;
    std::string unread; // what input was left

    bool operator==(const Outcome&) const = default;
};

// The budget ends runaway loops and recursion; the text cap, texts doubled in a loop.
Outcome run(std::string_view script, bool frameRegisters, std::uint64_t budget = 3000) {
    // A new stream per call means the second run of a script starts from the same unread input as
    // the first.
    std::istringstream in{std::string(kInput)};
    std::ostringstream out;
    // Only frameRegisters differs between the two runs of one script. The budget and text cap are
    // the same, so a runaway script should stop the same way in both modes.
    RunStatus status = runScript(script, in, out,
                                 {.pauses = false,
                                  .statementBudget = budget,
                                  .maxTextSize = 2048,
                                  .frameRegisters = frameRegisters});
    // Drains whatever the script left in the stream buffer. A mode that reads one line more or
    // less shows up here even when the printed output agrees.
    std::string unread{std::istreambuf_iterator<char>(in.rdbuf()),
                       std::istreambuf_iterator<char>()};
    return {status, out.str(), unread};
}

// The test shrink uses to decide whether a smaller script still shows the difference; each call
// costs two full runs.
bool differs(std::string_view script) {
    return run(script, true) != run(script, false);
}

// The status's integer value indexes these names, so their order has to follow the order of
// RunStatus's enumerators.
std::string describe(const Outcome& outcome) {
    static constexpr const char* kStatus[] = {"Finished", "BudgetSpent", "OutOfMemory",
                                              "Interrupted", "OutputFailed"};
    return std::string("status ") + kStatus[static_cast<int>(outcome.status)] + ", unread " +
           std::to_string(outcome.unread.size()) + " bytes, output:\n" + outcome.output;
}

// gtest finds this overload by argument-dependent lookup and uses it to print an Outcome when an
// EXPECT_EQ on two of them fails.
void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << describe(outcome);
}

// The script with every line removed whose removal keeps the two runs apart.
std::string shrink(std::string script) {
    // getline drops each newline and join puts one back after every line, so the shrunk script
    // always ends in a newline even if the original did not.
    std::vector<std::string> lines;
    std::istringstream text(script);
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    auto join = [](const std::vector<std::string>& parts) {
        std::string joined;
        for (const std::string& part : parts) {
            joined += part + "\n";
        }
        return joined;
    };
    // Passes repeat until one removes nothing, because a line may only become removable after
    // another line has gone. Each pass costs two runs per remaining line.
    for (bool removed = true; removed;) {
        removed = false;
        for (std::size_t i = lines.size(); i-- > 0;) {
            std::vector<std::string> fewer = lines;
            fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
            // A removal is kept only while the two modes still disagree without that line;
            // otherwise the line list stays as it was.
            if (differs(join(fewer))) {
                lines = std::move(fewer);
                removed = true;
            }
        }
    }
    return join(lines);
}

// Names the seed being run on standard error if its run crashes, under the sanitizers too, so
// that it can be run again alone.
char crashNoteText[256] = "";
// This has C linkage so it can be handed to std::signal and to the sanitizer death callback. It
// only prints the fixed buffer that running() filled in before the run.
extern "C" void writeCrashNote() {
    std::fputs(crashNoteText, stderr);
}
// After the note is written, the default action is restored and the signal raised again, so the
// process still dies from the same signal as if no handler had been installed.
extern "C" void onFatalSignal(int signal) {
    writeCrashNote();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Scoped crash reporting: the constructor installs the handlers and the destructor restores what
// was there before. Copying is deleted so the saved handlers are restored exactly once. All
// instances share the one global text.
class CrashNote {
  public:
    CrashNote() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            // Keeps each previous handler at the same index as its signal in kSignals, for the
            // destructor to put back.
            previous[i] = std::signal(kSignals[i], onFatalSignal);
        }
#ifdef MARLUN_SANITIZER_DEATH_CALLBACK
        // The sanitizers call this when they end the process after a report, so the seed is named
        // in that case too.
        __sanitizer_set_death_callback(writeCrashNote);
#endif
    }
    ~CrashNote() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            std::signal(kSignals[i], previous[i]);
        }
#ifdef MARLUN_SANITIZER_DEATH_CALLBACK
        __sanitizer_set_death_callback(nullptr);
#endif
        // Empties the note once this object's handlers are gone.
        crashNoteText[0] = '\0';
    }
    CrashNote(const CrashNote&) = delete;
    CrashNote& operator=(const CrashNote&) = delete;

    // The note is written before each run so the handler only has to print it. snprintf cuts it to
    // fit the 256-byte buffer, terminator included.
    void running(std::uint64_t seed) {
        std::snprintf(crashNoteText, sizeof crashNoteText,
                      "\ncrashed running the script of seed %llu\n",
                      static_cast<unsigned long long>(seed));
    }
    // Used with an edge script's description; a description longer than the buffer allows is cut
    // short.
    void running(const char* what) {
        std::snprintf(crashNoteText, sizeof crashNoteText, "\ncrashed running: %s\n", what);
    }

  private:
    static constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL};
    void (*previous[std::size(kSignals)])(int);
};

// MARLUN_DIFFERENTIAL_SEEDS=<first>:<count> runs another range of seeds, for a longer search.
void seedRange(std::uint64_t& first, std::uint64_t& count) {
    // The value has the form first:count. For example, "500:100" runs seeds 500 to 599, while
    // "500" alone changes only first and keeps count at 2000. A value with no leading digits makes
    // first 0.
    const char* range = std::getenv("MARLUN_DIFFERENTIAL_SEEDS");
    if (range == nullptr) {
        return;
    }
    char* end = nullptr;
    first = std::strtoull(range, &end, 10);
    if (*end == ':') {
        count = std::strtoull(end + 1, nullptr, 10);
    }
}

TEST(FrameRegisters, RandomScriptsRunAlikeBothWays) {
    std::uint64_t first = 1;
    std::uint64_t count = 2000;
    seedRange(first, count);
    CrashNote crashNote;
    int reported = 0;
    int finished = 0;
    int spent = 0;
    // The loop stops after three differing seeds, since each one is also shrunk, which costs two
    // runs per line per pass.
    for (std::uint64_t seed = first; seed < first + count && reported < 3; ++seed) {
        const std::string script = randomScript(seed);
        // Set before both runs, so a crash in either mode names this seed.
        crashNote.running(seed);
        const Outcome registers = run(script, true);
        const Outcome slots = run(script, false);
        // Only the register run is counted. For seeds that match, the slot run has the same status
        // anyway.
        finished += registers.status == RunStatus::Finished;
        spent += registers.status == RunStatus::BudgetSpent;
        if (registers == slots) {
            continue;
        }
        ++reported;
        // The shrunk script is run again in both modes so the failure message shows how each mode
        // ends on the smaller script.
        const std::string small = shrink(script);
        ADD_FAILURE() << "seed " << seed << ": the two runs differ\n--- script\n"
                      << script << "--- shrunk to\n"
                      << small << "--- with frame registers: " << describe(run(small, true))
                      << "--- one slot per name: " << describe(run(small, false));
    }
    // The comparison means something only while the scripts mostly run to an end of their own
    // and some still run into the budget.
    EXPECT_GT(finished, static_cast<int>(count / 4));
    // With the default 2000 seeds this needs more than 500 finished runs and more than 40 runs
    // that spent the budget. Both use integer division of count.
    EXPECT_GT(spent, static_cast<int>(count / 50));
}

// what labels the trace and the crash note; output is the exact text the register run must print.
struct EdgeScript {
    const char* what;
    std::string_view script;
    std::string_view output;
};

// Each script runs to its end both ways, with the same outcome, printing the output given.
void expectAsGivenBothWays(std::span<const EdgeScript> cases) {
    CrashNote crashNote;
    for (const EdgeScript& c : cases) {
        SCOPED_TRACE(c.what);
        crashNote.running(c.what);
        // A budget of 1000000 lets deep recursion, such as the 5000-call case, finish, where the
        // default 3000 statements would end it early.
        const Outcome registers = run(c.script, true, 1000000);
        // Output is checked directly only for the register run. The slot run is held to the same
        // status, output and unread input through the whole-Outcome comparison below.
        EXPECT_EQ(registers.status, RunStatus::Finished);
        EXPECT_EQ(registers.output, c.output);
        EXPECT_EQ(registers, run(c.script, false, 1000000));
    }
}

TEST(FrameRegisters, EdgeScriptsRunAsExpectedBothWays) {
    // A name that was never set prints as its own word: in the expected outputs, print m at the
    // top level gives "m". The 5000-deep case sums 0 through 5000, which is 5000*5001/2 =
    // 12502500.
    const EdgeScript cases[] = {
        {"a call that drops the text its function returns (the sanitizers see a leak)", R"(
def h a b
return down
end
call h 2 2.5
set r = call h 1 2
print r
)",
         "down\n"},
        {"a parameter read after the recursive call; the deeper calls update the outer m", R"(
def down n
if n < 1
return 0
end
set m = n - 1
call down m
print n
print m
end
call down 3
print m
)",
         "1\n0\n2\n0\n3\n0\nm\n"},
        {"5000 calls deep, each storing the result of the next in a name of its own", R"(
def down n
if n < 1
return 0
end
set m = n - 1
set r = call down m
set r = r + n
set last = m
return r
end
set x = call down 5000
print x
print m
print last
)",
         "12502500\nm\nlast\n"},
        {"a recursive call without its second argument reads and sets the outer call's", R"(
def f a b
print b
if a == 1
call f 2
print b
else
set b = changed
end
end
call f 1 x
print b
)",
         "x\nx\nchanged\nb\n"},
        {"conditions too short to test, their words found nowhere else", R"(
if lonely
print no
end
while alone ==
print no
end
def f
if 8
print no
elif nine
print no
else
print yes
end
end
call f
)",
         "yes\n"},
        {"a call that keeps no result, of functions that return texts from frames of their own",
         R"(
def h
return down
end
def k a
set a = "two words"
return a
end
call h
call k 1
set x = call k 2
print x
)",
         "two words\n"},
        {"a callee sets its caller's variable and makes its own", R"(
def g
set t = 2
set u = made
end
def f
set t = 1
call g
print t
print u
end
call f
print t
print u
)",
         "2\nu\nt\nu\n"},
        {"exit in a callee ends the loop that is running, here the caller's own", R"(
def stop k
if k == 2
exit
end
print k
end
def runner
set j = 0
while j < 5
call stop j
set j = j + 1
end
print j
end
call runner
print j
set i = 0
while i < 5
call stop i
set i = i + 1
end
print i
call stop 2
print unreachable
)",
         "0\n1\n2\nj\n0\n1\n2\n"},
        {"missing arguments read the caller's binding, extra ones are not read, the last of "
         "repeated parameters wins",
         R"(
def show a c
print a
print c
end
def caller
set c = fromcaller
call show 1
end
call show 1
call caller
call show 1 2 3
def twice a a
print a
end
call twice 1 2
call twice 1
)",
         "1\nc\n1\nfromcaller\n1\n2\n2\n1\n"},
        {"a function redefined while it runs goes on with the body it started with; the new "
         "body sets a name of the old one's",
         R"(
def f n
print first
set f1 = old
def f
print second
set f1 = new
end
call f
print n
print f1
end
call f 1
call f 1
print f1
)",
         "first\nsecond\n1\nnew\nsecond\nf1\n"},
        {"a certain write needs a callee defined above its caller; one defined below, or in a "
         "block, may be missing when the call runs",
         R"(
def twice v
set d = v * 2
return d
end
def quad v
set h = call twice v
set h = call later h
print h
end
call quad 3
def later w
set w = w + 1
return w
end
call quad 3
if 1 == 1
def inblock
return 9
end
end
def user
set k = 1
set k = call inblock
print k
end
call user
)",
         "6\n7\n9\n"},
        {"names bound once in the shared slots: recursion writes them before every read, and "
         "a call passes parameters to the same names in another order",
         R"(
set g = shared
def walk n
print g
set t = n * 10
if n > 0
set m = n - 1
call walk m
end
set t = n + 100
print t
end
call walk 2
def pair a b
print g
print a
print b
end
def swap a b
print g
call pair b a
end
def same a b
call pair a a
end
call swap 1 2
call same 3 4
)",
         "shared\nshared\nshared\n100\n101\n102\nshared\nshared\n2\n1\nshared\n3\n3\n"},
        {"set x = call f before f is defined, and after it ends without return", R"(
set x = before
set x = call f
print x
def f
return 5
end
set x = call f
print x
def f
print noreturn
end
set x = call f
print x
)",
         "before\n5\nnoreturn\n5\n"},
        {"names read before they are written, number words and a quoted name as variables", R"(
print zz
set q = q + 1
print q
set 7 = 3
set y = 7 + 1
print y
def f
set 1 = 10
set y = 1 + 1
print y
set "a b" = spaced
print "a b"
end
call f
print 1
print y
print "a b"
)",
         "zz\nq1\n4\n20\nspaced\n1\n20\na b\n"},
        {"return leaves the loops of its function; the value is stored in the caller's scope", R"(
def find
set i = 0
while i < 10
if i == 3
return i
end
set i = i + 1
end
return never
end
def outer
set r = call find
print r
print i
end
call outer
print r
print i
)",
         "3\ni\nr\ni\n"},
        {"a callee reads input into its caller's name; the run reads no further than it asks", R"(
def read
input line
end
def f
set line = none
call read
print line
end
call f
call f
print line
)",
         "42\nhello world\nline\n"},
        {"frames that hold only numbers until a text or list comes in: as an argument, from a "
         "one-byte constant, from a later definition of the callee, or made by the body (the "
         "sanitizers see a leak)",
         R"(
def mk n
list xs
push xs n
len k xs
return k
end
set r = call mk 3
print r
def twice p
set d = p + p
return d
end
def outer n
set r = call twice n
return r
end
set t = call outer ab
print t
set t = call outer 2
print t
def glue
set s = "a" + "b"
return s
end
set u = call glue
print u
def inner
return 1
end
def caller
set v = call inner
return v
end
set q = call caller
print q
def inner
set w = "k" + "z"
return w
end
set q = call caller
print q
)",
         "1\nabab\n4\nab\n1\nkz\n"},
        {"a name that starts each call as its own text, grown in place, returned, stored and "
         "used as a key: every call starts from the same text",
         R"(
def grow xs k
at k xs item
set item = item + "!"
set item = item + "?"
dict d
dict_set d item k
dict_get back d item
print back
return item
end
list L
push L 7
set a = call grow L 5
set b = call grow L 0
set c = call grow L 5
print a
print b
print c
set a = a + "x"
print c
)",
         "5\n0\n5\nitem!?\n7!?\nitem!?\nitem!?\n"},
    };
    expectAsGivenBothWays(cases);
}

// The words of a condition too short to test are never read, but the compiler still gives the
// test operands: a body that reads nothing else must have a place for them.
TEST(FrameRegisters, ConditionTooShortIsAllABodyReads) {
    // The second script prints nothing, so its expected output is empty. It passes only if both
    // modes finish with the same unread input.
    const EdgeScript cases[] = {
        {"a function whose body reads nothing but a condition too short to test", R"(
def f
while alone <
end
end
call f
print done
)",
         "done\n"},
        {"a script that reads nothing but a condition too short to test", "if lonely\nend\n", ""},
    };
    expectAsGivenBothWays(cases);
}

} // namespace
} // namespace marlun
