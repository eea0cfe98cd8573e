// Variables under dynamic scope. Each name has one slot holding its innermost binding; a call's
// scope hides outer bindings on a saved stack and restores them when the call ends, so reads and
// writes cost the same at any depth.
#include "interp/inline_members.h"

#include <cstring>

namespace marlun {

std::optional<Value> Interpreter::lookupVariable(std::string_view name) const {
    std::uint32_t slot = findSlot(name);
    if (slot == kNoSlot || slots[slot].depth < 0) {
        return std::nullopt;
    }
    return slots[slot].value;
}

void Interpreter::assignVariable(std::string_view name, Value value) {
    std::uint32_t slot = internName(name);
    assignSlot(slot, std::move(value));
}

Interpreter::Next Interpreter::runCall(const Instr& in, Slot* fp) {
    if (interruptRaised()) [[unlikely]] { // recursion passes here, as loops pass runLoopBack
        return stopRun(Stop::Interrupt);
    }
    const FunctionDef& def = functions[in.n];
    if (def.body == kNoBody) {
        return nextInstr<Op::Call>(&in);
    }
    if (def.frameSize != 0) {
        openFrame(def);
        enterFrame(in, def, frameAt(currentBase)); // the registers may have moved
        return instrAt(compiled.code.data(), def.body);
    }
    const SlotOffset* args = compiled.poolOperands.data() + in.run.start;
    const SlotOffset* params = compiled.poolOperands.data() + def.params.start;
    std::uint32_t bound = std::min(in.run.count, def.params.count);
    Slot* const shared = slots.data();
    std::size_t mark = saved.size();
    // No argument reads a parameter bound before it: each can be bound in one step.
    bool oneStep = bound <= 2 && (bound < 2 || &slotAt(fp, args[1]) != &slotAt(shared, params[0]));
    if (def.paramsBoundOnce && oneStep) {
        // No caller reads these names after the call without writing them first, so nothing
        // needs hiding: the arguments are stored where the parameters are bound for good.
        ++callDepth;
        for (std::uint32_t k = 0; k < bound; ++k) {
            Slot& s = slotAt(shared, params[k]);
            if (&s != &slotAt(fp, args[k])) {
                s.value = slotAt(fp, args[k]).value;
            }
        }
    } else {
        bindParameters(args, params, bound, fp, oneStep);
    }
    frames.push(Frame::Call, in.x, currentBase, static_cast<std::uint32_t>(mark), 0u,
                &in); // a Call's x is no operand
    currentBase = kSharedSlots;
    framePointer = shared;
    return instrAt(compiled.code.data(), def.body);
}

// Binds each parameter in the call's scope, hiding what its slot held until the call ends.
void Interpreter::bindParameters(const SlotOffset* args, const SlotOffset* params,
                                 std::uint32_t bound, Slot* fp, bool oneStep) {
    Slot* const shared = slots.data();
    SavedBinding* entries = saved.extend(bound);
    std::int64_t depth = ++callDepth;
    if (oneStep) {
        for (std::uint32_t k = 0; k < bound; ++k) {
            Value argument = slotAt(fp, args[k]).value; // before the move: it may be this slot
            Slot& s = slotAt(shared, params[k]);
            new (&entries[k]) SavedBinding(&s, s.depth, std::move(s.value));
            new (&s.value) Value(std::move(argument)); // over the Number the move left
            s.depth = depth;
        }
    } else {
        // Arguments are read in the caller's view, before any parameter is bound: each goes
        // onto the saved stack first, then trades places with the binding its parameter hides. A
        // repeated parameter takes the later argument, and restoring in reverse still ends with
        // the original.
        for (std::uint32_t k = 0; k < bound; ++k) {
            new (&entries[k])
                SavedBinding(&slotAt(shared, params[k]), 0, slotAt(fp, args[k]).value);
        }
        for (std::uint32_t k = 0; k < bound; ++k) {
            Slot& s = *entries[k].slot;
            s.value.swap(entries[k].value);
            entries[k].depth = s.depth;
            s.depth = depth;
        }
    }
}

void Interpreter::openFrame(const FunctionDef& def) {
    // Slots past any frame so far become Numbers first; every frame leaves its slots as Numbers.
    if (!registers.hasRoom(def.frameSize)) {
        registers.extend(def.frameSize);
        registers.forgetAbove(registers.size() - def.frameSize);
    }
    std::size_t end = registers.size() + def.frameSize;
    for (std::size_t k = registersReady; k < end; ++k) {
        new (registers.data() + k) Slot{Value(), 0};
    }
    registersReady = std::max(registersReady, end);
}

Interpreter::Next Interpreter::finishCall() {
    Frame frame = frames.back();
    frames.pop();
    leaveCall(frame);
    return frame.at + 1;
}

Interpreter::Next Interpreter::runReturn(const Instr& in, Slot* fp) {
    while (!frames.empty() && frames.back().kind == Frame::Loop) {
        frames.pop(); // a loop running inside the function ends with it
    }
    if (frames.empty()) {
        returnValue = in.x == kNoOperand ? Value() : slotAt(fp, in.x).value;
        returnRequested = true;
        return compiled.code.data(); // outside any call: the script ends at the Halt
    }
    Frame frame = frames.back();
    // Read in the function's own scope; a frame of its own ends now, so its value moves out.
    Value result;
    if (in.x != kNoOperand) {
        if (frame.kind == Frame::FrameCall) {
            result = std::move(slotAt(fp, in.x).value);
        } else {
            result = slotAt(fp, in.x).value;
        }
    }
    frames.pop();
    leaveCall(frame);
    if (frame.target != kNoOperand) {
        assignSlot(slotAt(framePointer, frame.target), std::move(result)); // the caller's view
    }
    return frame.at + 1;
}

Interpreter::Next Interpreter::runExit() {
    exitRequested = true;
    while (!frames.empty()) {
        if (frames.back().kind == Frame::Loop) {
            const Instr* loop = frames.back().at;
            frames.pop();
            exitRequested = false;
            return nextInstr<Op::While>(loop);
        }
        finishCall(); // the innermost loop may be in a caller
    }
    return compiled.code.data(); // no loop running: the script ends at the Halt
}

void Interpreter::clearInterrupt() {
    if (stopped == Stop::Interrupt || stopped == Stop::CallsTooDeep) {
        stopped = Stop::None;
    }
    if (stackLimit.passed) {
        // The stacks keep their room; growing past the limit again stops the next run again.
        stackLimit.passed = false;
        interrupt = givenInterrupt;
    }
}

std::vector<std::string> Interpreter::globalNames() const {
    std::vector<std::string> names;
    for (std::uint32_t slot : namedSlots) {
        if (slots[slot].depth == 0) {
            names.push_back(slotNames[slot]);
        }
    }
    return names;
}

std::vector<Interpreter::FunctionSignature> Interpreter::definedFunctions() const {
    std::vector<FunctionSignature> defined;
    for (std::uint32_t slot : namedSlots) {
        if (slot >= functions.size() || functions[slot].body == kNoBody) {
            continue;
        }
        const PoolRun& params = functions[slot].params;
        FunctionSignature signature{slotNames[slot], {}};
        for (std::uint32_t k = 0; k < params.count; ++k) {
            signature.params.push_back(slotNames[compiled.pool[params.start + k]]);
        }
        defined.push_back(std::move(signature));
    }
    return defined;
}

} // namespace marlun
