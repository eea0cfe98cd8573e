// Running a script from memory: for tests, fuzzing and programs that embed the interpreter.
#include "interp/interpreter.h"

#include <new>
#include <optional>
#include <stdexcept>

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
    std::optional<Interpreter> interpreter;
    bool outOfMemory = false;
    try {
        interpreter.emplace(input, output, options);
        // Line by line, without a table of all lines beside the tokens.
        Program program;
        std::uint32_t number = 0;
        forEachSourceLine(source,
                          [&](std::string_view line) { program.appendSourceLine(line, ++number); });
        interpreter->executeScript(program);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (const std::length_error&) {
        outOfMemory = true; // a text or table longer than the library can hold
    }
    if (!interpreter) {
        return RunStatus::OutOfMemory;
    }
    try {
        interpreter->flushOutput(); // what was printed before a failure still goes out
    } catch (const std::bad_alloc&) {
        return RunStatus::OutOfMemory; // the output stream itself could not grow
    }
    if (outOfMemory) {
        return RunStatus::OutOfMemory;
    }
    if (interpreter->outputFailed()) {
        return RunStatus::OutputFailed;
    }
    if (interpreter->interrupted()) {
        return RunStatus::Interrupted;
    }
    return interpreter->budgetSpent() ? RunStatus::BudgetSpent : RunStatus::Finished;
}

} // namespace marlun
