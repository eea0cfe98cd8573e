// Running a script from memory: for tests, fuzzing and programs that embed the interpreter.
#include "interp/interpreter.h"

#include <new>

namespace marlun {

std::vector<std::string_view> splitSourceLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(begin)); // a last line without a line feed
            break;
        }
        std::size_t length = end - begin;
        if (length > 0 && text[end - 1] == '\r') {
            --length;
        }
        lines.push_back(text.substr(begin, length));
        begin = end + 1;
    }
    return lines;
}

RunStatus runScript(std::string_view source, std::istream& input, std::ostream& output,
                    const RunOptions& options) {
    Interpreter interpreter(input, output, options);
    try {
        std::vector<std::string_view> lines = splitSourceLines(source);
        Program program = interpreter.tokenizeProgram(lines);
        interpreter.execute(program);
    } catch (const std::bad_alloc&) {
        interpreter.flushOutput();
        return RunStatus::OutOfMemory;
    }
    interpreter.flushOutput();
    return interpreter.budgetSpent() ? RunStatus::BudgetSpent : RunStatus::Finished;
}

} // namespace marlun
