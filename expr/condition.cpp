// Conditions: one comparison of two operands; numbers compare as numbers, anything else by text.
#include "interp/interpreter.h"

namespace marlun {

Condition Interpreter::compileCondition(const Program& program, std::size_t line) {
    Condition condition;
    if (program.lineSize(line) < 4) {
        return condition; // too short: always false, and no operand is read
    }
    std::string_view op = program.token(line, 2);
    if (op == "==") {
        condition.compare = Compare::Equal;
    } else if (op == "!=") {
        condition.compare = Compare::NotEqual;
    } else if (op == ">") {
        condition.compare = Compare::Greater;
    } else if (op == "<") {
        condition.compare = Compare::Less;
    } else if (op == ">=") {
        condition.compare = Compare::GreaterEqual;
    } else if (op == "<=") {
        condition.compare = Compare::LessEqual;
    }
    condition.left = operandSlot(program.token(line, 1));
    condition.right = operandSlot(program.token(line, 3));
    return condition;
}

bool Interpreter::testCondition(const Condition& condition) {
    const Value& left = slotValue(condition.left);
    const Value& right = slotValue(condition.right);
    if (left.isNumber() && right.isNumber()) {
        double l = left.rawNumber();
        double r = right.rawNumber();
        switch (condition.compare) {
        case Compare::Equal:
            return l == r;
        case Compare::NotEqual:
            return l != r;
        case Compare::Greater:
            return l > r;
        case Compare::Less:
            return l < r;
        case Compare::GreaterEqual:
            return l >= r;
        case Compare::LessEqual:
            return l <= r;
        case Compare::Never:
            return false;
        }
        return false;
    }
    if (condition.compare != Compare::Equal && condition.compare != Compare::NotEqual) {
        return false; // texts have no order
    }
    bool same = textView(left, scratchLeft) == textView(right, scratchRight);
    return same == (condition.compare == Compare::Equal);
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
