// Runs arbitrary bytes as a script with a few fixed lines of input. The statement budget ends
// every loop and recursion and the text cap bounds every string, so each run ends quickly.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "interp/interpreter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view source(reinterpret_cast<const char*>(data), size);
    static constexpr char kInput[] = "42\n\nhello world\r\n-0.5\n\xff\0tail";
    std::istringstream input(std::string(kInput, sizeof kInput - 1));
    std::ostream output(nullptr); // discards everything: output is not what is checked here
    // One statement may copy a whole list or dictionary (keys included), so the worst work of a
    // run grows with the square of the budget times the longest text; these keep it near a second
    // and a few hundred MiB under the sanitizers.
    marlun::runScript(
        source, input, output,
        {.terminal = false, .pauses = false, .statementBudget = 4000, .maxTextSize = 2048});
    return 0;
}
