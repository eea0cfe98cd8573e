// Running a script from memory: for tests, fuzzing and programs that embed the interpreter.
#include "interp/interpreter.h"

#include <new>

namespace marlun {

TokenLine Interpreter::tokenizeLine(std::string_view line) const {
    Program program;
    program.appendSourceLine(line);
    return program.empty() ? TokenLine{} : program.line(0);
}

Program Interpreter::tokenizeProgram(std::span<const std::string_view> lines) const {
    Program program;
    std::uint32_t number = 0;
    for (std::string_view line : lines) {
        program.appendSourceLine(line, ++number);
    }
    return program;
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
