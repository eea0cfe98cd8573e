// Conditions: one comparison of two operands; numbers compare as numbers, anything else by text.
#include "interp/hot_path.h"

namespace marlun {

Condition Interpreter::compileCondition(const Program& program, std::size_t line) {
    Condition condition;
    if (program.lineSize(line) < 4) {
        return condition; // too short: always false, and no operand is read
    }
    condition.compare = findComparison(program.token(line, 2));
    condition.left = operandSlot(program.token(line, 1));
    condition.right = operandSlot(program.token(line, 3));
    return condition;
}

bool Interpreter::compareTexts(const Value& left, Compare compare, const Value& right) {
    if (compare != Compare::Equal && compare != Compare::NotEqual) {
        return false; // texts have no order
    }
    std::string_view l = textView(left, scratchLeft);
    std::string_view r = textView(right, scratchRight);
    // Most texts compared are short: the length and the first byte settle most cases.
    bool same = l.size() == r.size() && (l.empty() || (l[0] == r[0] && l.substr(1) == r.substr(1)));
    return same == (compare == Compare::Equal);
}

bool Interpreter::evaluateCondition(const TokenLine& line) {
    Program program;
    program.appendLine(line);
    if (program.empty()) {
        return false;
    }
    return testCondition(compileCondition(program, 0));
}

} // namespace marlun
