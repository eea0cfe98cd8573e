// Arithmetic on two numbers, shared by the expression evaluator and the statements' fast paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "reader/operators.h"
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
template <Operator kOp>
[[gnu::always_inline]] inline double applyNumbers(double left, double right) {
    if constexpr (kOp == Operator::Add) {
        return left + right;
    } else if constexpr (kOp == Operator::Subtract) {
        return left - right;
    } else if constexpr (kOp == Operator::Multiply) {
        return left * right;
    } else if constexpr (kOp == Operator::Divide) {
        return right == 0.0 ? 0.0 : left / right;
    } else {
        static_assert(kOp == Operator::Remainder);
        return static_cast<double>(remainderOf(toInt32(left), toInt32(right)));
    }
}

/// left * right into out; true when the product does not fit. Written out for compilers without
/// the checked-arithmetic builtin (and tested against it).
inline bool portableMulOverflow(std::int64_t left, std::int64_t right, std::int64_t& out) {
    std::uint64_t a =
        left < 0 ? 0 - static_cast<std::uint64_t>(left) : static_cast<std::uint64_t>(left);
    std::uint64_t b =
        right < 0 ? 0 - static_cast<std::uint64_t>(right) : static_cast<std::uint64_t>(right);
    bool negative = (left < 0) != (right < 0);
    std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (a != 0 && b > limit / a) {
        return true;
    }
    std::uint64_t magnitude = a * b;
    out =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return false;
}

[[gnu::always_inline]] inline bool mulOverflow(std::int64_t left, std::int64_t right,
                                               std::int64_t& out) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_mul_overflow(left, right, &out);
#else
    return portableMulOverflow(left, right, out);
#endif
}

/// The high 64 bits of the 128-bit product of a and b, for compilers without a 128-bit integer
/// (and tested against it).
inline std::uint64_t portableMulHigh(std::uint64_t a, std::uint64_t b) {
    std::uint64_t aLow = a & 0xFFFFFFFFu;
    std::uint64_t aHigh = a >> 32;
    std::uint64_t bLow = b & 0xFFFFFFFFu;
    std::uint64_t bHigh = b >> 32;
    std::uint64_t low = aLow * bLow;
    std::uint64_t middle1 = aHigh * bLow + (low >> 32);
    std::uint64_t middle2 = aLow * bHigh + (middle1 & 0xFFFFFFFFu);
    return aHigh * bHigh + (middle1 >> 32) + (middle2 >> 32);
}

[[gnu::always_inline]] inline std::uint64_t mulHigh(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 Wide;
    return static_cast<std::uint64_t>((static_cast<Wide>(a) * b) >> 64);
#else
    return portableMulHigh(a, b);
#endif
}

/// kOp on two integers of magnitude at most 2^53, into out, when the double result is an
/// integer of that range too (and not -0); false when it must be worked out in doubles. Sums and
/// differences cannot overflow 64 bits; products are checked.
template <Operator kOp>
[[gnu::always_inline]] inline bool applyIntegers(std::int64_t left, std::int64_t right,
                                                 std::int64_t& out) {
    if constexpr (kOp == Operator::Add) {
        out = left + right;
    } else if constexpr (kOp == Operator::Subtract) {
        out = left - right;
    } else if constexpr (kOp == Operator::Multiply) {
        // A zero product with a negative factor is -0 in doubles (0 * -5).
        if (mulOverflow(left, right, out) || (out == 0 && (left < 0 || right < 0))) {
            return false;
        }
    } else {
        static_assert(kOp == Operator::Divide, "remainders take the 32-bit path");
        // Only an exact nonzero quotient: the double division gives it exactly. 0 / -5 is -0.
        if (right == 0 || left == 0 || left % right != 0) {
            return false;
        }
        out = left / right;
    }
    // Within [-2^53, 2^53): three instructions where the two-sided test takes eight. 2^53 itself
    // is left to the double path, which gives the same number.
    static_assert(kExactIntegerLimit == std::int64_t{1} << 53);
    return static_cast<std::uint64_t>((out >> 53) + 1) <= 1u;
}

/// A fixed divisor with its reciprocal, so that a remainder needs two multiplications instead of
/// a division (Lemire, Kaser and Kurz, "Faster remainder by direct computation", 2019): exact for
/// every 32-bit dividend.
struct Divisor {
    std::uint64_t reciprocal = 0;
    std::uint32_t magnitude = 0; // with reciprocal 0, every remainder is 0: the divisor 0
    std::int32_t divisor = 0;

    /// For a divisor other than 0.
    static Divisor of(std::int32_t divisor) {
        std::uint32_t size = divisor < 0 ? 0u - static_cast<std::uint32_t>(divisor)
                                         : static_cast<std::uint32_t>(divisor);
        return {UINT64_MAX / size + 1, size, divisor};
    }
    /// The same as remainderOf(dividend, the divisor).
    [[gnu::always_inline]] std::int64_t remainder(std::int32_t dividend) const {
        std::uint32_t size = dividend < 0 ? 0u - static_cast<std::uint32_t>(dividend)
                                          : static_cast<std::uint32_t>(dividend);
        std::uint64_t low = reciprocal * size;
        auto rest = static_cast<std::uint32_t>(mulHigh(low, magnitude));
        // The sign follows the dividend; a zero remainder is +0 either way.
        return dividend < 0 ? -static_cast<std::int64_t>(rest) : rest;
    }
};

/// The same for an operator known only at run time.
inline double applyNumbers(Operator op, double left, double right) {
    switch (op) {
    case Operator::Add:
        return applyNumbers<Operator::Add>(left, right);
    case Operator::Subtract:
        return applyNumbers<Operator::Subtract>(left, right);
    case Operator::Multiply:
        return applyNumbers<Operator::Multiply>(left, right);
    case Operator::Divide:
        return applyNumbers<Operator::Divide>(left, right);
    case Operator::Remainder:
        return applyNumbers<Operator::Remainder>(left, right);
    }
    return 0.0; // not reached: the switch names every operator
}

/// A text of `size` bytes may be made only within the limit; a longer one counts as running out of
/// memory (throws std::bad_alloc).
void checkTextSize(std::size_t size, std::size_t maxTextSize);

/// What operator op makes of two values: "+" joins text forms when either side is a text, "*"
/// repeats a text, anything else works on the numbers (a text, list or dictionary counts as 0).
/// A text longer than maxTextSize throws std::bad_alloc. Inlined into its few callers, all out
/// of the statement loop (measured: a call of its own makes a text sum a quarter dearer).
[[gnu::always_inline]] inline Value applyOperator(const Value& left, const Value& right,
                                                  Operator op, std::size_t maxTextSize) {
    if (op == Operator::Add &&
        (left.type() == ValueType::String || right.type() == ValueType::String)) {
        std::string joined;
        appendText(joined, left);
        appendText(joined, right);
        checkTextSize(joined.size(), maxTextSize);
        return Value(std::move(joined));
    }
    if (op == Operator::Multiply && left.type() == ValueType::String && right.isNumber()) {
        std::int32_t times = toInt32(right);
        const std::string& piece = left.text();
        if (times <= 0 || piece.empty()) {
            return Value(std::string());
        }
        // times is positive and below 2^31, so the product is checked by one division.
        if (piece.size() > SIZE_MAX / static_cast<std::size_t>(times)) {
            throw std::bad_alloc();
        }
        std::size_t total = piece.size() * static_cast<std::size_t>(times);
        checkTextSize(total, maxTextSize);
        // Doubling what is already there takes a logarithmic number of copies instead of one per
        // repetition (a one-byte piece repeated 10^8 times: 0.64 s piece by piece).
        std::string repeated;
        repeated.reserve(total);
        repeated.append(piece);
        while (repeated.size() <= total / 2) {
            repeated.append(repeated.data(), repeated.size()); // within the reserve: stays put
        }
        repeated.append(repeated.data(), total - repeated.size());
        return Value(std::move(repeated));
    }
    return Value::ofNumber(applyNumbers(op, left.number(), right.number()));
}

} // namespace marlun
