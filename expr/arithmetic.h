// Arithmetic on two numbers, shared by the expression evaluator and the statements' fast paths.
#pragma once

#include <cstdint>

#include "value/value.h"

namespace marlun {

/// Marks an operator in a compiled expression; anything below it is an operand slot.
inline constexpr std::uint32_t kOperatorTag = 0xFFFFFF00u;

/// The result of kOp on two numbers. Division and remainder by zero give 0; the remainder works
/// on the operands truncated to 32-bit integers and takes the sign of the left one.
template <char kOp> [[gnu::always_inline]] inline double applyNumbers(double left, double right) {
    if constexpr (kOp == '+') {
        return left + right;
    } else if constexpr (kOp == '-') {
        return left - right;
    } else if constexpr (kOp == '*') {
        return left * right;
    } else if constexpr (kOp == '/') {
        return right == 0.0 ? 0.0 : left / right;
    } else {
        std::int32_t divisor = toInt32(right);
        // x % -1 is 0 for every x; asking the hardware for INT32_MIN % -1 traps.
        if (divisor == 0 || divisor == -1) {
            return 0.0;
        }
        return static_cast<double>(toInt32(left) % divisor);
    }
}

/// The same for an operator known only at run time.
inline double applyNumbers(char op, double left, double right) {
    switch (op) {
    case '+':
        return applyNumbers<'+'>(left, right);
    case '-':
        return applyNumbers<'-'>(left, right);
    case '*':
        return applyNumbers<'*'>(left, right);
    case '/':
        return applyNumbers<'/'>(left, right);
    default:
        return applyNumbers<'%'>(left, right);
    }
}

} // namespace marlun
