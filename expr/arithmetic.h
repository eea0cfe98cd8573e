// Arithmetic on two numbers, shared by the expression evaluator and the statements' fast paths.
#pragma once

#include <cstdint>

#include "value/value.h"

namespace marlun {

/// Marks an operator in a compiled expression; anything below it is an operand slot.
inline constexpr std::uint32_t kOperatorTag = 0xFFFFFF00u;

/// The remainder of two 32-bit integers: 0 for the divisors 0 and -1, else the sign of the
/// dividend (x % -1 is 0 for every x; asking the hardware for INT32_MIN % -1 traps).
[[gnu::always_inline]] inline std::int64_t remainderOf(std::int32_t dividend,
                                                       std::int32_t divisor) {
    if (divisor == 0 || divisor == -1) {
        return 0;
    }
    return dividend % divisor;
}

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
        return static_cast<double>(remainderOf(toInt32(left), toInt32(right)));
    }
}

/// kOp on two integers of magnitude at most 2^53, into out, when the double result is an
/// integer of that range too (and not -0); false when it must be worked out in doubles. Sums and
/// differences cannot overflow 64 bits; products are checked.
template <char kOp>
[[gnu::always_inline]] inline bool applyIntegers(std::int64_t left, std::int64_t right,
                                                 std::int64_t& out) {
    if constexpr (kOp == '+') {
        out = left + right;
    } else if constexpr (kOp == '-') {
        out = left - right;
    } else if constexpr (kOp == '*') {
        // A zero product with a negative factor is -0 in doubles (0 * -5).
        if (__builtin_mul_overflow(left, right, &out) || (out == 0 && (left < 0 || right < 0))) {
            return false;
        }
    } else {
        // Only an exact nonzero quotient: the double division gives it exactly. 0 / -5 is -0.
        if (right == 0 || left == 0 || left % right != 0) {
            return false;
        }
        out = left / right;
    }
    return out >= -kExactIntegerLimit && out <= kExactIntegerLimit;
}

__extension__ typedef unsigned __int128 Wide;

/// A fixed divisor with its reciprocal, so that a remainder needs two multiplications instead of
/// a division (Lemire, Kaser and Kurz, "Faster remainder by direct computation", 2019): exact for
/// every 32-bit dividend.
struct Divisor {
    std::uint64_t reciprocal;
    std::uint32_t magnitude;

    static Divisor of(std::int32_t divisor) {
        std::uint32_t size = divisor < 0 ? 0u - static_cast<std::uint32_t>(divisor)
                                         : static_cast<std::uint32_t>(divisor);
        return {UINT64_MAX / size + 1, size};
    }
    /// The same as remainderOf(dividend, the divisor).
    std::int64_t remainder(std::int32_t dividend) const {
        std::uint32_t size = dividend < 0 ? 0u - static_cast<std::uint32_t>(dividend)
                                          : static_cast<std::uint32_t>(dividend);
        std::uint64_t low = reciprocal * size;
        auto rest = static_cast<std::uint32_t>((static_cast<Wide>(low) * magnitude) >> 64);
        // The sign follows the dividend; a zero remainder is +0 either way.
        return dividend < 0 ? -static_cast<std::int64_t>(rest) : rest;
    }
};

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
