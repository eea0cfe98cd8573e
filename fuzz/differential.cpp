// Runs arbitrary bytes as a script twice, with names kept in frame registers and with one slot per
// name, and stops on the first difference in output, in how the run ended or in the input read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "interp/interpreter.h"

namespace {

struct Outcome {
    marlun::RunStatus status;
    std::string output;
    std::string unread;

    bool operator==(const Outcome&) const = default;
};

Outcome run(std::string_view source, bool frameRegisters) {
    static constexpr char kInput[] = "42\n\nhello world\r\n-0.5\n\xff\0tail";
    std::istringstream input(std::string(kInput, sizeof kInput - 1));
    std::ostringstream output;
    // Half the budget of the script target, as each input runs twice.
    marlun::RunStatus status = marlun::runScript(source, input, output,
                                                 {.terminal = false,
                                                  .pauses = false,
                                                  .statementBudget = 2000,
                                                  .maxTextSize = 2048,
                                                  .frameRegisters = frameRegisters});
    std::string unread{std::istreambuf_iterator<char>(input.rdbuf()),
                       std::istreambuf_iterator<char>()};
    return {status, output.str(), unread};
}

void show(const char* how, const Outcome& outcome) {
    std::fprintf(stderr, "--- %s: status %d, %zu bytes of input unread, output:\n", how,
                 static_cast<int>(outcome.status), outcome.unread.size());
    std::fwrite(outcome.output.data(), 1, outcome.output.size(), stderr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view source(reinterpret_cast<const char*>(data), size);
    const Outcome registers = run(source, true);
    const Outcome slots = run(source, false);
    if (registers != slots) {
        show("with frame registers", registers);
        show("one slot per name", slots);
        std::abort();
    }
    return 0;
}
