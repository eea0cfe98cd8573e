// Infix expressions: two precedence levels, evaluated left to right with a value stack.
#include "expr/arithmetic.h"

#include <new>

#include "interp/interpreter.h"

namespace marlun {

void Interpreter::checkTextSize(std::size_t size) const {
    if (size > options.maxTextSize) {
        throw std::bad_alloc();
    }
}

Value Interpreter::applyOperator(const Value& left, const Value& right, Operator op) const {
    if (op == Operator::Add && (left.type() == ValueType::String || right.type() == ValueType::String)) {
        std::string joined;
        appendText(joined, left);
        appendText(joined, right);
        checkTextSize(joined.size());
        return Value(std::move(joined));
    }
    if (op == Operator::Multiply && left.type() == ValueType::String && right.isNumber()) {
        std::int32_t times = toInt32(right);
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
    return Value::ofNumber(applyNumbers(op, left.number(), right.number()));
}

} // namespace marlun
