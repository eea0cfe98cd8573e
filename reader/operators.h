// The operator table: the arithmetic operators of expressions and the comparison words of
// conditions. Every place that branches on them switches over these enums without a default, so
// an operator forgotten anywhere fails to compile.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace marlun {

// X(Name, token, binding level): a higher level binds tighter; one level groups from the left.
#define MARLUN_OPERATORS(X)                                                                        \
    X(Add, "+", 1)                                                                                 \
    X(Subtract, "-", 1)                                                                            \
    X(Multiply, "*", 2)                                                                            \
    X(Divide, "/", 2)                                                                              \
    X(Remainder, "%", 2)

enum class Operator : std::uint8_t {
#define MARLUN_OPERATOR_ENUM(name, token, level) name,
    MARLUN_OPERATORS(MARLUN_OPERATOR_ENUM)
#undef MARLUN_OPERATOR_ENUM
};

struct OperatorRow {
    Operator op;
    std::string_view token;
    int level;
};

inline constexpr OperatorRow kOperators[] = {
#define MARLUN_OPERATOR_ROW(name, token, level) {Operator::name, token, level},
    MARLUN_OPERATORS(MARLUN_OPERATOR_ROW)
#undef MARLUN_OPERATOR_ROW
};

constexpr const OperatorRow& operatorRow(Operator op) {
    return kOperators[static_cast<std::size_t>(op)];
}

/// The operator a whole word is, if it is one.
constexpr std::optional<Operator> findOperator(std::string_view word) {
    for (const OperatorRow& row : kOperators) {
        if (row.token == word) {
            return row.op;
        }
    }
    return std::nullopt;
}

/// The binding level of a word: its operator's level, 0 for any other word.
constexpr int operatorLevel(std::string_view word) {
    std::optional<Operator> op = findOperator(word);
    return op ? operatorRow(*op).level : 0;
}

// X(Name, token): the comparison words of a condition. Never stands for any other word at that
// place, which makes the condition false.
#define MARLUN_COMPARISONS(X)                                                                      \
    X(Equal, "==")                                                                                 \
    X(NotEqual, "!=")                                                                              \
    X(Greater, ">")                                                                                \
    X(Less, "<")                                                                                   \
    X(GreaterEqual, ">=")                                                                          \
    X(LessEqual, "<=")

enum class Compare : std::uint8_t {
    Never,
#define MARLUN_COMPARE_ENUM(name, token) name,
    MARLUN_COMPARISONS(MARLUN_COMPARE_ENUM)
#undef MARLUN_COMPARE_ENUM
};

struct ComparisonRow {
    Compare compare;
    std::string_view token;
};

inline constexpr ComparisonRow kComparisons[] = {
#define MARLUN_COMPARE_ROW(name, token) {Compare::name, token},
    MARLUN_COMPARISONS(MARLUN_COMPARE_ROW)
#undef MARLUN_COMPARE_ROW
};

/// The comparison a word names; Never for any other word.
constexpr Compare findComparison(std::string_view word) {
    for (const ComparisonRow& row : kComparisons) {
        if (row.token == word) {
            return row.compare;
        }
    }
    return Compare::Never;
}

/// The word of a comparison; empty for Never.
constexpr std::string_view comparisonToken(Compare compare) {
    return compare == Compare::Never ? std::string_view{}
                                     : kComparisons[static_cast<std::size_t>(compare) - 1].token;
}

} // namespace marlun
