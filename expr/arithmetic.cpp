// Infix expressions: two precedence levels, evaluated left to right with a value stack.
#include "expr/arithmetic.h"

#include <new>

#include "interp/interpreter.h"

namespace marlun {

int Interpreter::operatorPrecedence(std::string_view op) {
    if (op == "*" || op == "/" || op == "%") {
        return 2;
    }
    if (op == "+" || op == "-") {
        return 1;
    }
    return 0;
}

void Interpreter::checkTextSize(std::size_t size) const {
    if (size > options.maxTextSize) {
        throw std::bad_alloc();
    }
}

Value Interpreter::applyOperator(const Value& left, const Value& right, char op) const {
    if (op == '+' && (left.type() == ValueType::String || right.type() == ValueType::String)) {
        std::string joined;
        appendText(joined, left);
        appendText(joined, right);
        checkTextSize(joined.size());
        return Value(std::move(joined));
    }
    if (op == '*' && left.type() == ValueType::String && right.isNumber()) {
        std::int32_t times = toInt32(right.rawNumber());
        const std::string& piece = left.text();
        if (times <= 0 || piece.empty()) {
            return Value(std::string());
        }
        std::size_t total = 0;
        if (__builtin_mul_overflow(piece.size(), static_cast<std::size_t>(times), &total)) {
            throw std::bad_alloc();
        }
        checkTextSize(total);
        std::string repeated;
        repeated.reserve(total);
        for (std::int32_t i = 0; i < times; ++i) {
            repeated += piece;
        }
        return Value(std::move(repeated));
    }
    return Value(applyNumbers(op, left.number(), right.number()));
}

Value Interpreter::evaluateRpn(std::uint32_t start, std::uint32_t count) {
    // Compiled in reduction order: an operator applies to the two values below it. One that finds
    // fewer takes Number 0 for each value missing.
    std::size_t base = evalStack.size();
    for (std::uint32_t k = start; k < start + count; ++k) {
        std::uint32_t item = pool[k];
        if (item < kOperatorTag) {
            evalStack.push_back(slotValue(item));
            continue;
        }
        char op = static_cast<char>(item - kOperatorTag);
        std::size_t depth = evalStack.size() - base;
        if (depth >= 2) {
            Value& left = evalStack[evalStack.size() - 2];
            const Value& right = evalStack.back();
            if (left.isNumber() && right.isNumber()) {
                left.setNumber(applyNumbers(op, left.rawNumber(), right.rawNumber()));
            } else {
                left = applyOperator(left, right, op);
            }
            evalStack.pop_back();
        } else if (depth == 1) {
            Value& only = evalStack.back();
            only = applyOperator(Value(), only, op);
        } else {
            evalStack.push_back(applyOperator(Value(), Value(), op));
        }
    }
    if (evalStack.size() == base) {
        return Value();
    }
    Value result = std::move(evalStack.back());
    evalStack.resize(base);
    return result;
}

Value Interpreter::evaluateExpression(const TokenLine& tokens, std::size_t start) {
    Program program;
    program.appendLine(tokens);
    if (program.empty() || start >= tokens.size()) {
        return Value();
    }
    std::uint32_t first = compileExpression(program, 0, start);
    auto count = static_cast<std::uint32_t>(pool.size()) - first;
    return evaluateRpn(first, count);
}

} // namespace marlun
