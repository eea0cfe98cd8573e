// Interpreter members inlined into the statement loop and its handlers: every assignment, every
// condition and every binary operation (measured: the hottest code of a run).
#pragma once

#include "expr/arithmetic.h"
#include "expr/condition.h"
#include "interp/interpreter.h"

#include <algorithm>
#include <cassert>
#include <cstring>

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
    if (s.depth >= 0) [[likely]] {
        s.value = value;
        return;
    }
    bindSlot(s, value);
}

inline void Interpreter::assignSlot(Slot& s, Value&& value) {
    if (s.depth >= 0) [[likely]] {
        s.value = std::move(value);
        return;
    }
    bindSlot(s, std::move(value));
}

// A number stored into a slot: the common case is one test and two stores. A slot holding a
// Number is bound here: the compiler routes stores into number words through a partial result
// (numberWords). Binding an unbound slot moves its old value aside under a call, leaving a
// Number; only a text, list or dictionary still held is released, out of line.
inline void Interpreter::assignNumber(Slot& s, double number) {
    // A whole result goes back to being an integer, so that what follows takes the integer paths.
    std::int64_t whole = 0;
    if (exactInteger(number, whole)) {
        assignInteger(s, whole);
        return;
    }
    if (s.value.isNumber()) [[likely]] {
        assert(s.depth >= 0);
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
    if (s.value.isNumber()) [[likely]] {
        assert(s.depth >= 0);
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

inline Slot* Interpreter::pushFrame(const FunctionDef& def) {
    Slot* frame = registers.bump(def.frameSize); // ready: its slots hold Numbers
    std::uint32_t size = def.imageSize;
    if (size == 0) {
        return frame;
    }
    const Slot* image = compiled.images.data() + def.image;
    if (def.countedImage) [[unlikely]] {
        for (std::uint32_t k = 0; k < size; ++k) {
            new (&frame[k].value) Value(image[k].value); // over a Number
        }
        return frame;
    }
    // Numbers only: the bytes are the copy.
    for (std::uint32_t k = 0; k < size; ++k) {
        std::memcpy(static_cast<void*>(&frame[k].value), static_cast<const void*>(&image[k].value),
                    sizeof(Value));
    }
    return frame;
}

inline Slot* Interpreter::enterFrame(const Instr& in, const FunctionDef& def, Slot* caller) {
    auto base = static_cast<std::uint32_t>(registers.size());
    Slot* frame = pushFrame(def);
    // Registers and partial results are written before they are read: whatever Number their
    // slots hold will do.
    std::uint32_t bound = std::min(in.run.count, def.params.count);
    const SlotOffset* args = compiled.poolOperands.data() + in.run.start;
    Slot* params = frame + def.imageSize;
    std::uint32_t release = def.releaseFrom;
    if (release == def.numbersRelease) {
        for (std::uint32_t k = 0; k < bound; ++k) {
            new (&params[k].value) Value(slotAt(caller, args[k]).value); // over a Number
        }
    } else {
        // A frame of numbers when every argument is one: nothing to let go of at its end.
        release = def.numbersRelease;
        for (std::uint32_t k = 0; k < bound; ++k) {
            const Value& argument = slotAt(caller, args[k]).value;
            if (!argument.isNumber()) {
                release = def.releaseFrom;
            }
            new (&params[k].value) Value(argument);
        }
    }
    // The call depth counts scopes on the shared slots, which a frame opens none of: only
    // whether a binding is global or a call's own depends on it.
    frames.push(Frame::FrameCall, in.x, currentBase, base, base + release, &in);
    currentBase = base;
    framePointer = frame;
    return frame;
}

inline void Interpreter::endScope(std::size_t savedMark) {
    // Newest first, so a name bound twice in the call ends with the binding from before it.
    SavedBinding* const first = saved.data() + savedMark;
    for (SavedBinding* binding = saved.data() + saved.size(); binding != first;) {
        --binding;
        Slot& s = *binding->slot;
        s.value.takeBytes(binding->value); // forgotten below, so never released twice
        s.depth = binding->depth;
    }
    saved.forgetAbove(savedMark); // every binding was moved out above
    --callDepth;
}

// Leaves the innermost call's scope or frame and returns to its caller's frame.
inline void Interpreter::leaveCall(const Frame& frame) {
    if (frame.kind == Frame::FrameCall) {
        leaveFrame(frame);
        return;
    }
    endScope(frame.mark);
    currentBase = frame.callerBase;
    framePointer = frameAt(currentBase);
}

inline void Interpreter::dropFrame(std::size_t base, std::size_t release) {
    Slot* const last = registers.data() + registers.size();
#ifndef NDEBUG
    for (Slot* slot = registers.data() + base; slot != registers.data() + release; ++slot) {
        assert(!slot->value.counted()); // a frame said to hold Numbers there
    }
#endif
    for (Slot* slot = registers.data() + release; slot != last; ++slot) {
        slot->value.reset(); // every frame leaves its slots as Numbers
    }
    registers.forgetAbove(base);
}

inline void Interpreter::leaveFrame(const Frame& frame) {
    dropFrame(frame.mark, frame.release);
    currentBase = frame.callerBase;
    framePointer = frameAt(currentBase);
}

inline bool Interpreter::testCondition(const Slot* left, Compare compare, const Slot* right) {
    const Value& l = left->value;
    const Value& r = right->value;
    if (Value::bothIntegers(l, r)) [[likely]] {
        return compareIntegers(l.rawInteger(), compare, r.rawInteger());
    }
    if (!l.isNumber() || !r.isNumber()) {
        return compareTexts(l, compare, r, scratchLeft, scratchRight);
    }
    return compareNumbers(l.rawNumber(), compare, r.rawNumber());
}

// "if n < 2", "while i < n": two integers compared by the one operator the opcode names,
// without the table of comparisons.
template <Compare kCompare>
inline bool Interpreter::testConditionAs(const Slot* left, Compare compare, const Slot* right) {
    if constexpr (kCompare == Compare::Never) {
        return testCondition(left, compare, right);
    } else {
        static_assert(kCompare == Compare::Less || kCompare == Compare::Equal);
        const Value& l = left->value;
        const Value& r = right->value;
        if constexpr (kCompare == Compare::Less) {
            return Value::bothIntegers(l, r) ? l.rawInteger() < r.rawInteger()
                                             : testCondition(left, kCompare, right);
        } else {
            return Value::bothIntegers(l, r) ? l.rawInteger() == r.rawInteger()
                                             : testCondition(left, kCompare, right);
        }
    }
}

// One operation of an expression; two numbers take the direct path.
template <Operator kOp> inline void Interpreter::runBinary(const Instr& in, Slot* fp) {
    const Value& left = slotAt(fp, in.y).value;
    const Value& right = slotAt(fp, in.z).value;
    Slot& target = slotAt(fp, in.x);
    if constexpr (kOp == Operator::Remainder) {
        // The reciprocal of the last divisor met, which a loop dividing by the same variable
        // meets again.
        if (in.n != 0 && left.isNumber()) [[likely]] {
            Divisor& divisor = compiled.divisors[in.n];
            if (right.isInteger() && right.rawInteger() == divisor.divisor) [[likely]] {
                assignInteger(target, divisor.remainder(toInt32(left)));
                return;
            }
            if (right.isNumber() && toInt32(right) != 0) {
                divisor = Divisor::of(toInt32(right));
                assignInteger(target, divisor.remainder(toInt32(left)));
                return;
            }
        }
        if (left.isNumber() && right.isNumber()) [[likely]] {
            assignInteger(target, remainderOf(toInt32(left), toInt32(right)));
            return;
        }
    } else {
        if (Value::bothIntegers(left, right)) [[likely]] {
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

// push <list> <item>: a number or byte onto a list held by nothing else, with room, inline.
inline void Interpreter::runPush(const Instr& in, Slot* fp) {
    if (!slotAt(fp, in.x).value.pushOwnPlainItem(slotAt(fp, in.y).value)) {
        pushOther(in, fp);
    }
}

// at <index> <container> <target>: an item of a list by a whole index inline, anything else
// out of line.
inline void Interpreter::runAt(const Instr& in, Slot* fp) {
    const Value& container = slotAt(fp, in.y).value;
    const Value& key = slotAt(fp, in.x).value;
    if (const Value* item = container.itemAt(key)) [[likely]] {
        assignSlot(slotAt(fp, in.z), *item);
        return;
    }
    if (container.type() == ValueType::String && key.isInteger()) {
        const std::string& text = container.text();
        auto index = static_cast<std::uint64_t>(key.rawInteger());
        if (index < text.size() && index <= INT32_MAX) {
            assignSlot(slotAt(fp, in.z), Value::byte(static_cast<unsigned char>(text[index])));
        }
        return;
    }
    atOther(in, fp);
}

} // namespace marlun
