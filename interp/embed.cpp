// Running a script from memory: for tests, fuzzing and programs that embed the interpreter.
#include "interp/interpreter.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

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

void Interpreter::executeScript(Program&& program) {
    if (exitRequested || returnRequested || stopped != Stop::None) {
        return;
    }
    program.shrinkToFit(); // the compiled code then grows beside no room left for more lines
#if defined(__GLIBC__)
    // The token buffers grew by doubling; the C library would keep the room they left beside the
    // code, which is as large again.
    malloc_trim(0);
#endif
    std::uint32_t start = compileConsuming(program);
    {
        // Nothing reads it once it is compiled. Moved out, not assigned over: a string assigned
        // an empty one keeps its room.
        Program released = std::move(program);
    }
    runFrom(start, compiled.topLevel);
}

namespace {

// Runs the program that makeProgram returns in a new interpreter, and sorts out how it ended.
template <class MakeProgram>
RunStatus runMade(MakeProgram&& makeProgram, std::istream& input, std::ostream& output,
                  const RunOptions& options) {
    std::optional<Interpreter> interpreter;
    bool outOfMemory = false;
    bool internalError = false;
    try {
        interpreter.emplace(input, output, options);
        interpreter->executeScript(makeProgram());
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (const std::length_error&) {
        outOfMemory = true; // a text or table longer than the library can hold
    } catch (const std::logic_error&) {
        internalError = true; // a check of the interpreter's own failed
    }
    if (!interpreter) {
        return internalError ? RunStatus::InternalError : RunStatus::OutOfMemory;
    }
    try {
        interpreter->flushOutput(); // what was printed before a failure still goes out
    } catch (const std::bad_alloc&) {
        return RunStatus::OutOfMemory; // the output stream itself could not grow
    }
    if (outOfMemory) {
        return RunStatus::OutOfMemory;
    }
    if (internalError) {
        return RunStatus::InternalError;
    }
    if (interpreter->outputFailed()) {
        return RunStatus::OutputFailed;
    }
    if (interpreter->interrupted()) {
        return RunStatus::Interrupted;
    }
    if (interpreter->callsTooDeep()) {
        return RunStatus::CallsTooDeep;
    }
    return interpreter->budgetSpent() ? RunStatus::BudgetSpent : RunStatus::Finished;
}

} // namespace

RunStatus runScript(std::string_view source, std::istream& input, std::ostream& output,
                    const RunOptions& options) {
    return runMade(
        [source] {
            // Line by line, without a table of all lines beside the tokens.
            Program program;
            std::uint32_t number = 0;
            forEachSourceLine(
                withoutByteOrderMark(source), [&](std::string_view line) { program.appendSourceLine(line, ++number); });
            return program;
        },
        input, output, options);
}

RunStatus runProgram(Program program, std::istream& input, std::ostream& output,
                     const RunOptions& options) {
    return runMade([&program] { return std::move(program); }, input, output, options);
}

} // namespace marlun
