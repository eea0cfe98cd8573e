// Members on the measured hot path (every assignment and every condition), defined where each
// statement handler can inline them.
#pragma once

#include "expr/arithmetic.h"
#include "interp/interpreter.h"

namespace marlun {

inline void Interpreter::bindInScope(std::uint32_t slot, Value value) {
    Slot& s = slots[slot];
    if (callDepth > 0 && s.depth != callDepth) {
        saved.push(slot, s.depth, std::move(s.value)); // restored when the call ends
    }
    s.value = std::move(value);
    s.depth = callDepth;
}

inline void Interpreter::assignSlot(std::uint32_t slot, Value value) {
    Slot& s = slots[slot];
    if (s.depth >= 0) {
        s.value = std::move(value); // the innermost scope holding the name
        return;
    }
    bindInScope(slot, std::move(value)); // globals at top level, else the innermost call
}

inline void Interpreter::assignNumber(std::uint32_t slot, double number) {
    Slot& s = slots[slot];
    if (s.depth >= 0 && s.value.isNumber()) [[likely]] {
        s.value.replaceNumber(number);
        return;
    }
    assignSlot(slot, Value(number));
}

inline bool Interpreter::testCondition(std::uint32_t left, Compare compare, std::uint32_t right) {
    const Value& l = slotValue(left);
    const Value& r = slotValue(right);
    if (!l.isNumber() || !r.isNumber()) {
        return compareTexts(l, compare, r);
    }
    double x = l.rawNumber();
    double y = r.rawNumber();
    switch (compare) {
    case Compare::Equal:
        return x == y;
    case Compare::NotEqual:
        return x != y;
    case Compare::Greater:
        return x > y;
    case Compare::Less:
        return x < y;
    case Compare::GreaterEqual:
        return x >= y;
    case Compare::LessEqual:
        return x <= y;
    case Compare::Never:
        break;
    }
    return false;
}

// One operation of an expression; two numbers take the direct path.
template <char kOp> inline void Interpreter::runBinary(const Instr& in) {
    const Value& left = slotValue(in.b);
    const Value& right = slotValue(in.c);
    if (left.isNumber() && right.isNumber()) [[likely]] {
        assignNumber(in.a, applyNumbers<kOp>(left.rawNumber(), right.rawNumber()));
        return;
    }
    runMixed(in, kOp);
}

} // namespace marlun
