// Separate runs on separate threads are independent: nothing they share is written unguarded.
// CI also runs this under ThreadSanitizer.
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "interp/interpreter.h"

namespace marlun {
namespace {

// One-byte texts (shared by every run in the process), dictionaries, lists and joins.
constexpr const char* kScript = R"(
set word = "threads share nothing"
len n word
dict counts
list bytes
set i = 0
while i < n
at i word c
push bytes c
set seen = 0
dict_get seen counts c
set seen = seen + 1
dict_set counts c seen
set i = i + 1
end
set copy = ""
set i = 0
while i < n
at i bytes c
set copy = copy + c
set i = i + 1
end
dict_get s counts s
print copy
print s
)";

std::string runOnce() {
    std::istringstream in;
    std::ostringstream out;
    EXPECT_EQ(runScript(kScript, in, out, {.pauses = false}), RunStatus::Finished);
    return out.str();
}

TEST(Threads, RunsOnSeparateThreadsAreIndependent) {
    const std::string expected = "threads share nothing\n2\n";
    ASSERT_EQ(runOnce(), expected);
    std::vector<std::string> outputs(4);
    std::vector<std::thread> threads;
    for (std::string& output : outputs) {
        threads.emplace_back([&output] {
            for (int round = 0; round < 50; ++round) {
                output = runOnce();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& output : outputs) {
        EXPECT_EQ(output, expected);
    }
}

} // namespace
} // namespace marlun
