// The name table: one slot per name, found by keyed hashing with open addressing. Operands resolve
// to slots once, when a program is compiled: truth words, then variables, then literals.
#include "expr/operand.h"
#include "interp/interpreter.h"
#include "value/hash.h"

#include <cstring>

namespace marlun {

std::size_t Interpreter::findName(std::string_view name, std::size_t hash) const {
    return probeTable(nameTable, kNoSlot, hash,
                      [&](std::uint32_t id) { return slotNames[id] == name; });
}

std::uint32_t Interpreter::findSlot(std::string_view name) const {
    if (nameTable.empty()) {
        return kNoSlot;
    }
    return nameTable[findName(name, hashText(name))];
}

std::uint32_t Interpreter::internName(std::string_view name) {
    RecentName* recent = nullptr;
    std::uint64_t bytes = 0;
    if (name.size() <= sizeof bytes) {
        std::memcpy(&bytes, name.data(), name.size());
        if (recentNames.empty()) {
            recentNames.resize(std::size_t{1} << kRecentNameBits);
        }
        std::uint64_t mixed = (bytes ^ name.size()) * 0x9E3779B97F4A7C15u;
        recent = &recentNames[mixed >> (64 - kRecentNameBits)];
        if (recent->id != kNoSlot && recent->bytes == bytes && recent->length == name.size()) {
            return recent->id;
        }
    }
    std::uint32_t id = internNameInTable(name);
    if (recent != nullptr) {
        *recent = RecentName{bytes, static_cast<std::uint32_t>(name.size()), id};
    }
    return id;
}

std::uint32_t Interpreter::internNameInTable(std::string_view name) {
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
    numberWords.resize(slots.size());
    numberWords[id] = slots[id].value.isNumber();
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
