// Interpreter members inlined into the statement loop and its handlers: every assignment, every
// condition and every binary operation (measured: the hottest code of a run).
#pragma once

#include "expr/arithmetic.h"
#include "expr/condition.h"
#include "interp/interpreter.h"

namespace marlun {

inline void Interpreter::openBinding(Slot& s) {
    if (callDepth > 0) {
        saved.push(&s, s.depth, std::move(s.value)); // restored when the call ends
    }
    s.depth = callDepth;
}

// The innermost scope holding the name; when none does, globals at top level, else the innermost
// call. An unbound slot may hold the very value being assigned (its own name's text), so that is
// taken before the slot's old contents move to the saved stack.
inline void Interpreter::assignSlot(Slot& s, const Value& value) {
    if (s.depth < 0) {
        Value copy = value;
        openBinding(s);
        s.value = std::move(copy);
        return;
    }
    s.value = value;
}

inline void Interpreter::assignSlot(Slot& s, Value&& value) {
    if (s.depth < 0) {
        Value taken = std::move(value);
        openBinding(s);
        s.value = std::move(taken);
        return;
    }
    s.value = std::move(value);
}

// A number stored into a slot: the common case is one test and two stores. Binding an unbound
// slot moves its old value aside under a call, leaving a Number; only a text, list or dictionary
// still held is released, out of line.
inline void Interpreter::assignNumber(Slot& s, double number) {
    // A whole result goes back to being an integer, so that what follows takes the integer paths.
    std::int64_t whole = 0;
    if (exactInteger(number, whole)) {
        assignInteger(s, whole);
        return;
    }
    if (s.depth >= 0 && s.value.isNumber()) [[likely]] {
        s.value.replaceNumber(number);
        return;
    }
    if (s.depth < 0) {
        openBinding(s);
        if (s.value.isNumber()) {
            s.value.replaceNumber(number);
            return;
        }
    }
    replaceHeld(s.value, Value(number));
}

inline void Interpreter::assignInteger(Slot& s, std::int64_t number) {
    if (s.depth >= 0 && s.value.isNumber()) [[likely]] {
        s.value.replaceInteger(number);
        return;
    }
    if (s.depth < 0) {
        openBinding(s);
        if (s.value.isNumber()) {
            s.value.replaceInteger(number);
            return;
        }
    }
    replaceHeld(s.value, Value::integer(number));
}

inline bool Interpreter::testCondition(const Slot* left, Compare compare, const Slot* right) {
    const Value& l = left->value;
    const Value& r = right->value;
    if (l.isInteger() && r.isInteger()) [[likely]] {
        return compareNumbers(l.rawInteger(), compare, r.rawInteger());
    }
    if (!l.isNumber() || !r.isNumber()) {
        return compareTexts(l, compare, r, scratchLeft, scratchRight);
    }
    return compareNumbers(l.rawNumber(), compare, r.rawNumber());
}

// One operation of an expression; two numbers take the direct path.
template <Operator kOp> inline void Interpreter::runBinary(const Instr& in, Slot* fp) {
    const Value& left = slotAt(fp, in.y).value;
    const Value& right = slotAt(fp, in.z).value;
    Slot& target = slotAt(fp, in.x);
    if constexpr (kOp == Operator::Remainder) {
        // A divisor written as a number word, still naming no variable: its reciprocal is ready.
        if (in.n != 0 && slotAt(fp, in.z).depth < 0 && left.isNumber()) [[likely]] {
            assignInteger(target, compiled.divisors[in.n].remainder(toInt32(left)));
            return;
        }
        if (left.isNumber() && right.isNumber()) [[likely]] {
            assignInteger(target, remainderOf(toInt32(left), toInt32(right)));
            return;
        }
    } else {
        if (left.isInteger() && right.isInteger()) [[likely]] {
            std::int64_t result;
            if (applyIntegers<kOp>(left.rawInteger(), right.rawInteger(), result)) [[likely]] {
                assignInteger(target, result);
                return;
            }
        }
        if (left.isNumber() && right.isNumber()) [[likely]] {
            assignNumber(target, applyNumbers<kOp>(left.rawNumber(), right.rawNumber()));
            return;
        }
    }
    runMixed(in, kOp, fp);
}

// len <target> <operand>
inline void Interpreter::runLen(const Instr& in, Slot* fp) {
    assignInteger(slotAt(fp, in.x), static_cast<std::int64_t>(slotAt(fp, in.y).value.size()));
}

// set_at <index> <container> <value>: a list held by nothing else changes where it lies. The
// element is taken first, so that a list stored into itself counts as shared and is copied.
inline void Interpreter::runSetAt(const Instr& in, Slot* fp) {
    Value element = slotAt(fp, in.z).value;
    std::int32_t index = toInt32(slotAt(fp, in.x).value);
    if (index >= 0 && slotAt(fp, in.y).value.replaceOwnItem(static_cast<std::size_t>(index),
                                                 std::move(element))) [[likely]] {
        return;
    }
    setAtShared(in, std::move(element), fp);
}

// at <index> <container> <target>
inline void Interpreter::runAt(const Instr& in, Slot* fp) {
    const Value& container = slotAt(fp, in.y).value;
    std::int32_t index = toInt32(slotAt(fp, in.x).value);
    if (container.type() == ValueType::List) {
        std::span<const Value> items = container.items();
        if (index >= 0 && static_cast<std::size_t>(index) < items.size()) {
            assignSlot(slotAt(fp, in.z), items[static_cast<std::size_t>(index)]);
        }
    } else if (container.type() == ValueType::String) {
        const std::string& text = container.text();
        if (index >= 0 && static_cast<std::size_t>(index) < text.size()) {
            assignSlot(slotAt(fp, in.z), Value::byte(static_cast<unsigned char>(
                                  text[static_cast<std::size_t>(index)])));
        }
    }
}

} // namespace marlun
