// Operand resolution: truth words, then variables, then numbers, then the token's own text.
#include "interp/interpreter.h"

#include <cerrno>
#include <cstdlib>

namespace marlun {

namespace {

constexpr std::uint32_t kFalseSlot = 0;
constexpr std::uint32_t kTrueSlot = 1;

// The value of a token that names no variable: the number it spells when the whole token converts
// without a range error, otherwise its own text.
Value literalValue(std::string_view token) {
    std::string text(token);
    errno = 0;
    char* end = nullptr;
    double number = std::strtod(text.c_str(), &end);
    bool consumedAll = end != text.c_str() && end == text.c_str() + text.size();
    if (consumedAll && errno != ERANGE) {
        return Value(number);
    }
    return Value(std::move(text));
}

} // namespace

std::uint32_t Interpreter::internName(std::string_view name) {
    auto found = nameIds.find(std::string(name));
    if (found != nameIds.end()) {
        return found->second;
    }
    auto id = static_cast<std::uint32_t>(slots.size());
    slots.push_back(Slot{literalValue(name), -1});
    nameIds.emplace(std::string(name), id);
    return id;
}

std::uint32_t Interpreter::operandSlot(std::string_view token) {
    if (token == "true") {
        return kTrueSlot;
    }
    if (token == "false") {
        return kFalseSlot;
    }
    return internName(token);
}

Value Interpreter::evaluateOperand(std::string_view token) { return slotValue(operandSlot(token)); }

} // namespace marlun
