// Comparing two values: numbers as numbers, anything else by its text form.
#pragma once

#include "reader/operators.h"
#include "value/value.h"

namespace marlun {

// Bit k of an entry: whether the comparison holds when the orderings that hold are k (bit 0
// less, bit 1 greater, bit 2 equal; 0 when either side is NaN). Indexed by Compare.
inline constexpr unsigned kCompareTable[] = {
    0x00, // Never
    0x10, // Equal
    0x07, // NotEqual
    0x04, // Greater
    0x02, // Less
    0x14, // GreaterEqual
    0x12, // LessEqual
};
static_assert(sizeof kCompareTable / sizeof kCompareTable[0] ==
              sizeof kComparisons / sizeof kComparisons[0] + 1);

/// Branch-free: the outcome of the three orderings picks a bit of the operator's truth table (no
/// ordering holds with a NaN, which only "!=" accepts).
template <class N> [[gnu::always_inline]] inline bool compareNumbers(N x, Compare compare, N y) {
    unsigned outcome = static_cast<unsigned>(x < y) | static_cast<unsigned>(x > y) << 1 |
                       static_cast<unsigned>(x == y) << 2;
    return ((kCompareTable[static_cast<unsigned>(compare)] >> outcome) & 1u) != 0;
}

/// Two values of which at least one is no number, compared by their text forms: only "==" and
/// "!=" can hold. The buffers hold the text form of a number or container while it is compared.
[[gnu::noinline]] bool compareTexts(const Value& left, Compare compare, const Value& right,
                                    TextBuffer& leftBuffer, TextBuffer& rightBuffer);

// Bit k of an entry: whether the comparison holds between integers when k is 0 (less), 1 (equal)
// or 2 (greater). Indexed by Compare.
inline constexpr unsigned char kIntegerOrderTable[] = {
    0, // Never
    2, // Equal
    5, // NotEqual
    4, // Greater
    1, // Less
    6, // GreaterEqual
    3, // LessEqual
};
static_assert(sizeof kIntegerOrderTable == sizeof kCompareTable / sizeof kCompareTable[0]);

/// Integers have no NaN, so one sum of two tests names the ordering: fewer instructions than
/// the three tests doubles need, on the path every counting loop takes.
[[gnu::always_inline]] inline bool compareIntegers(std::int64_t x, Compare compare,
                                                   std::int64_t y) {
    unsigned order = static_cast<unsigned>(x >= y) + static_cast<unsigned>(x > y);
    return ((kIntegerOrderTable[static_cast<unsigned>(compare)] >> order) & 1u) != 0;
}

} // namespace marlun
