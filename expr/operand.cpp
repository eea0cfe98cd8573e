// Operand resolution: truth words, then variables, then numbers, then the token's own text.
#include "interp/interpreter.h"

#include <cerrno>
#include <cstdlib>

#include "value/hash.h"

namespace marlun {

namespace {

// The value of a token that names no variable: the number it spells when the whole token converts
// without a range error, otherwise its own text.
Value literalValue(std::string_view token) {
    std::string text(token);
    errno = 0;
    char* end = nullptr;
    double number = std::strtod(text.c_str(), &end);
    bool consumedAll = end != text.c_str() && end == text.c_str() + text.size();
    if (consumedAll && errno != ERANGE) {
        return Value::ofNumber(number);
    }
    return Value(std::move(text));
}

} // namespace

std::size_t Interpreter::findName(std::string_view name, std::size_t hash) const {
    std::size_t mask = nameTable.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        std::uint32_t id = nameTable[at];
        if (id == kNoSlot || slotNames[id] == name) {
            return at;
        }
    }
}

std::uint32_t Interpreter::findSlot(std::string_view name) const {
    if (nameTable.empty()) {
        return kNoSlot;
    }
    return nameTable[findName(name, hashText(name))];
}

std::uint32_t Interpreter::internName(std::string_view name) {
    // Names live in an open-addressed table of slot ids, kept at most half full.
    if ((namedSlots.size() + 1) * 2 > nameTable.size()) {
        std::size_t capacity = nameTable.empty() ? 64 : nameTable.size() * 2;
        nameTable.assign(capacity, kNoSlot);
        for (std::uint32_t id : namedSlots) {
            std::size_t hash = hashText(slotNames[id]);
            nameTable[findName(slotNames[id], hash)] = id;
        }
    }
    std::size_t at = findName(name, hashText(name));
    if (nameTable[at] != kNoSlot) {
        return nameTable[at];
    }
    checkTextSize(name.size()); // a word is a text of the script, under the same limit
    std::uint32_t id = addSlot(Slot{literalValue(name), -1});
    slotNames.resize(slots.size());
    slotNames[id] = name;
    namedSlots.push_back(id);
    nameTable[at] = id;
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

Value Interpreter::evaluateOperand(std::string_view token) {
    return slotValue(operandSlot(token));
}

} // namespace marlun
