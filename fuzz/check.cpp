// Checks arbitrary bytes as a script: the checker and the model must finish on any input, and
// every finding must point inside its line, with a replacement that fits there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check/checker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    marlun::SourceFile source(text);
    for (const marlun::Finding& f : marlun::checkScript(source)) {
        if (f.line < 1 || f.line > source.lineCount() || f.column < 1 || f.endColumn <= f.column ||
            marlun::findCode(f.code) == nullptr || f.message.empty()) {
            std::abort();
        }
        std::string_view line = source.line(f.line - 1).text;
        // A finding may point one byte past the end (a missing word), never further.
        if (f.endColumn - 1 > line.size() + 1 || (f.replacement && f.endColumn - 1 > line.size())) {
            std::abort();
        }
    }
    marlun::ScriptModel model = marlun::modelScript(source);
    for (const marlun::FunctionInfo& function : model.functions) {
        if (function.defLine >= source.program().size()) {
            std::abort();
        }
    }
    for (const marlun::VariableInfo& variable : model.variables) {
        for (std::uint32_t line : variable.assignedAt) {
            if (line >= source.program().size()) {
                std::abort();
            }
        }
    }
    return 0;
}
