// What an operator makes of two values of any types.
#include "expr/arithmetic.h"

#include <new>

namespace marlun {

void checkTextSize(std::size_t size, std::size_t maxTextSize) {
    if (size > maxTextSize) {
        throw std::bad_alloc();
    }
}

Value applyOperator(const Value& left, const Value& right, Operator op, std::size_t maxTextSize) {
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
