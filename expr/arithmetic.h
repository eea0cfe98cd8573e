// Arithmetic on two numbers, shared by the expression evaluator and the statements' fast paths.
#pragma once

#include <cstdint>

#include "value/value.h"

namespace marlun {

/// Marks an operator in a compiled expression; anything below it is an operand slot.
inline constexpr std::uint32_t kOperatorTag = 0xFFFFFF00u;

/// The result of op on two numbers. Division and remainder by zero give 0; the remainder works
/// on the operands truncated to 32-bit integers and takes the sign of the left one.
inline double applyNumbers(char op, double left, double right) noexcept {
    switch (op) {
    case '+':
        return left + right;
    case '-':
        return left - right;
    case '*':
        return left * right;
    case '/':
        return right == 0.0 ? 0.0 : left / right;
    default: {
        std::int32_t divisor = toInt32(right);
        // x % -1 is 0 for every x; asking the hardware for INT32_MIN % -1 traps.
        if (divisor == 0 || divisor == -1) {
            return 0.0;
        }
        return static_cast<double>(toInt32(left) % divisor);
    }
    }
}

} // namespace marlun
