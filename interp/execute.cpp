// The statement loop: one dispatch point over the compiled program, frames on our own stack.
#include "interp/inline_members.h"

#include <algorithm>

#include "interp/debugger.h"

// The statement loop jumps from handler to handler through a table of label addresses where the
// compiler has them, and is an ordinary switch otherwise, or when MARLUN_SWITCH_DISPATCH is set
// (for debugging, and to check that both agree).
#if defined(__GNUC__) && !defined(MARLUN_SWITCH_DISPATCH)
#define MARLUN_COMPUTED_GOTO 1
#else
#define MARLUN_COMPUTED_GOTO 0
#endif

namespace marlun {

namespace {
const std::atomic<int> kNeverRaised{0};
const std::atomic<int> kAlwaysRaised{1}; // the interrupt flag once calls nest too deep
} // namespace

Interpreter::Interpreter(std::istream& in, std::ostream& out, RunOptions runOptions)
    : input(in), output(out), options(runOptions),
      interrupt(runOptions.interrupt != nullptr ? runOptions.interrupt : &kNeverRaised),
      givenInterrupt(interrupt) {
    stackLimit.most = options.maxCallStack;
    stackLimit.onPassed = [this] { interrupt = &kAlwaysRaised; };
    saved.limitBy(stackLimit);
    frames.limitBy(stackLimit);
    registers.limitBy(stackLimit);
    addSlot(Slot{Value::integer(0), -1}); // kFalseSlot
    addSlot(Slot{Value::integer(1), -1}); // kTrueSlot
    // kNoBody: the body of a name no def has defined, and where a run that ends everywhere lands.
    compiled.code.append(Instr(Op::Halt));
    compiled.divisors.push_back(
        Divisor::of(1)); // index 0: a remainder with no reciprocal of its own
    compiled.divisorWords.push_back(kNoSlot);
}

void Interpreter::execute(const Program& program) {
    if (exitRequested || returnRequested || stopped != Stop::None) {
        return;
    }
    std::uint32_t start = compile(program);
    runFrom(start, FunctionDef{});
}

void Interpreter::executeScript(const Program& program) {
    if (exitRequested || returnRequested || stopped != Stop::None) {
        return;
    }
    std::uint32_t start = compile(program, true);
    runFrom(start, compiled.topLevel);
}

void Interpreter::runFrom(std::uint32_t start, const FunctionDef& topLevel, Loop loop) {
    std::size_t base = registers.size();
    if (topLevel.frameSize != 0) {
        openFrame(topLevel);
        pushFrame(topLevel);
        currentBase = static_cast<std::uint32_t>(base);
    } else {
        currentBase = kSharedSlots;
    }
    framePointer = frameAt(currentBase);
    budgetExhausted = false;
    budgetLeft = options.statementBudget;
    if (loop != nullptr) {
        (this->*loop)(start);
    } else if (options.statementBudget == 0) {
        run<false>(start);
    } else {
        run<true>(start);
    }
    while (!frames.empty()) { // a run stopped early leaves frames behind
        if (frames.back().kind == Frame::Loop) {
            frames.pop();
        } else {
            finishCall();
        }
    }
    dropFrame(base, base);
    currentBase = kSharedSlots;
    framePointer = slots.data();
}

Interpreter::Next Interpreter::stopRun(Stop why) {
    if (why == Stop::Interrupt && stackLimit.passed) {
        why = Stop::CallsTooDeep; // what raised the flag
    }
    if (stopped == Stop::None) {
        stopped = why;
    }
    return compiled.code.data();
}

// kCompare is Never for any comparison, or the one a specialised If always makes.
template <Compare kCompare>
inline Interpreter::Next Interpreter::runIf(const Instr& in, Slot* fp, const Instr* code) {
    // At most one block runs; every block ends with a jump to the line after the chain.
    if (testConditionAs<kCompare>(&slotAt(fp, in.x), static_cast<Compare>(in.aux),
                                  &slotAt(fp, in.y))) {
        return instrAt(code, in.n);
    }
    if (in.run.count == 0) {
        return nextInstr<Op::If>(&in);
    }
    const Instr* arm = &compiled.arms[in.run.start];
    for (const Instr* last = arm + in.run.count - 1; arm != last; ++arm) {
        if (testCondition(&slotAt(fp, arm->x), static_cast<Compare>(arm->aux),
                          &slotAt(fp, arm->y))) {
            return instrAt(code, arm->n);
        }
    }
    return arm->n == kNoBlock ? nextInstr<Op::If>(&in)
                              : instrAt(code, arm->n); // the else block, if any
}

inline Interpreter::Next Interpreter::runWhile(const Instr& in, Slot* fp, const Instr* code) {
    if (!testCondition(&slotAt(fp, in.x), static_cast<Compare>(in.aux), &slotAt(fp, in.y))) {
        return nextInstr<Op::While>(&in);
    }
    frames.push(Frame::Loop, kNoOperand, kSharedSlots, 0u, 0u, &in);
    return instrAt(code, in.n);
}

inline Interpreter::Next Interpreter::runLoopBack(std::uint32_t whilePc, Slot* fp,
                                                  const Instr* code) {
    // Every loop passes here, so an interrupt is seen within one pass.
    if (interruptRaised()) [[unlikely]] {
        return stopRun(Stop::Interrupt);
    }
    // The condition is read again from the while line itself, with the variables as they are now.
    const Instr* loop = instrAt(code, whilePc);
    if (testCondition(&slotAt(fp, loop->x), static_cast<Compare>(loop->aux),
                      &slotAt(fp, loop->y))) {
        return instrAt(code, loop->n);
    }
    frames.pop();
    return nextInstr<Op::While>(loop);
}

void Interpreter::addStep(const Instr& in, Slot* fp) {
    // The add of a CountLoop on anything but two integers: x = x + z as an Add computes it.
    Instr add(Op::Add);
    add.x = in.x;
    add.y = in.x;
    add.z = in.z;
    runBinary<Operator::Add>(add, fp);
}

template <Compare kCompare>
inline Interpreter::Next Interpreter::runCountTest(const Instr& in, Slot* fp, const Instr* code) {
    if (interruptRaised()) [[unlikely]] {
        return stopRun(Stop::Interrupt);
    }
    if (testConditionAs<kCompare>(&slotAt(fp, in.x), static_cast<Compare>(in.aux),
                                  &slotAt(fp, in.y))) {
        return instrAt(code, in.n);
    }
    // The innermost frame is this loop's, and it holds the While.
    const Instr* after = frames.back().at + 1;
    frames.pop();
    return after;
}

// The statement loop. What every handler keeps to:
//  1. `in` is the instruction being run and `program` the base of the code, which does not move
//     while a program runs (no instruction is added then); a pc is a word index from `program`.
//  2. `fp` is the loop's copy of `framePointer`, the base its operands are offsets from. Whatever
//     may enter or leave a frame or move the register stack (runCall, runReturn, runExit,
//     leaving a frame or a call) changes `framePointer`: MARLUN_LOAD_FRAME() right after it,
//     before any operand is read. enterFrame returns the new base itself.
//  3. No reference to a slot or a value lives across a dispatch, nor across anything that may
//     add slots or registers (a call, a def): the slots may move. Values taken out of a frame
//     that ends are moved out before it ends.
//  4. The budget of a counted run is taken in one place, MARLUN_CHARGE: each instruction's
//     `cost` as it is dispatched (0 for the operations that go on with a partial result, jumps,
//     ends of calls and the Halt), and 1 more where a fused handler begins the work of a
//     statement of its own (the test of a loop after its add). A handler that skips
//     instructions skips only ones of cost 0.
//  5. Every pass of a loop goes through a LoopBack, AddLoopBack or count loop, and every call
//     through Call or SetCall: those see an interrupt, so a run stops within one pass.
//  6. A debugged run (kDebugged) looks in where the budget is counted, before each instruction
//     that begins a statement: the debugger may stop the run there.
//  7. A handler ends by dispatching or returning; only Return into ReturnFrame and SetCall into
//     Call run on into the next label, on purpose.
template <bool kCounted, bool kDebugged> void Interpreter::run(std::uint32_t pc) {
    const Instr* const program = compiled.code.data();
    const Instr* in = nullptr;
    Slot* fp = framePointer; // where operands are: changes with calls and returns
#if MARLUN_COMPUTED_GOTO
    // Direct threading: every handler ends in a jump of its own to the next handler, which the
    // processor predicts better than one shared switch. Labels as values are an extension that
    // GCC and clang share; the table is generated from the opcode list.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
    static void* const kHandlers[] = {
#define MARLUN_OPCODE_LABEL(name, ...) &&op##name,
        MARLUN_OPCODES(MARLUN_OPCODE_LABEL)
#undef MARLUN_OPCODE_LABEL
    };
    static_assert(sizeof kHandlers / sizeof kHandlers[0] == kOpCount);
#define MARLUN_OP(name) op##name:
#define MARLUN_DISPATCH() goto* kHandlers[static_cast<std::uint8_t>(in->op)]
#else
#define MARLUN_OP(name) case Op::name:
#define MARLUN_DISPATCH() goto dispatch
#endif
// The one budget check of a counted run (invariant 4).
#define MARLUN_CHARGE(cost)                                                                        \
    if constexpr (kCounted) {                                                                      \
        if (budgetLeft < (cost)) {                                                                 \
            budgetExhausted = true;                                                                \
            return;                                                                                \
        }                                                                                          \
        budgetLeft -= (cost);                                                                      \
    }
// The budget a statement takes is counted where it begins, and a debugger looks in there
// (invariant 6).
#define MARLUN_COUNT()                                                                             \
    if constexpr (kDebugged) {                                                                     \
        if (in->cost != 0 && debugger->wanted(program, in) && !debugger->atStatement(in)) {        \
            return;                                                                                \
        }                                                                                          \
    }                                                                                              \
    MARLUN_CHARGE(in->cost)
// The frame's base again after anything that may have changed it (invariant 2).
#define MARLUN_LOAD_FRAME() (fp = framePointer)
// On to the instruction `in` points at, or to the next one: the loop follows a pointer.
#define MARLUN_NEXT()                                                                              \
    do {                                                                                           \
        MARLUN_COUNT()                                                                             \
        MARLUN_DISPATCH();                                                                         \
    } while (false)
#define MARLUN_STEP(name)                                                                          \
    do {                                                                                           \
        in = nextInstr<Op::name>(in);                                                              \
        MARLUN_COUNT()                                                                             \
        MARLUN_DISPATCH();                                                                         \
    } while (false)

#if defined(MARLUN_LOOP_SHIFT) && defined(__GNUC__)
    // Measuring only (bench/layouts): everything below moves by this many bytes.
#define MARLUN_TEXT(x) MARLUN_TEXT_OF(x)
#define MARLUN_TEXT_OF(x) #x
    asm volatile(".skip " MARLUN_TEXT(MARLUN_LOOP_SHIFT) ", 0x90");
#undef MARLUN_TEXT_OF
#undef MARLUN_TEXT
#endif
    in = instrAt(program, pc);
    MARLUN_NEXT();
#if !MARLUN_COMPUTED_GOTO
dispatch:
    switch (in->op) {
#endif
#define MARLUN_BINARY_HANDLER(name, ...)                                                           \
    MARLUN_OP(name)                                                                                \
    runBinary<Operator::name>(*in, fp);                                                            \
    MARLUN_STEP(name);
        MARLUN_OPERATORS(MARLUN_BINARY_HANDLER)
#undef MARLUN_BINARY_HANDLER
        MARLUN_OP(RemainderByNumber) {
            const Value& left = slotAt(fp, in->y).value;
            if (left.isNumber()) [[likely]] {
                assignInteger(slotAt(fp, in->x), compiled.divisors[in->z].remainder(toInt32(left)));
            } else {
                remainderOther(*in, fp);
            }
        }
        MARLUN_STEP(RemainderByNumber);
        MARLUN_OP(RemainderChain) {
            // "s + x % 7" in one step when s is an integer and x a number; otherwise the
            // remainder alone, and the Add in its turn (free in a counted run, as skipped here).
            const Instr* next = nextInstr<Op::RemainderChain>(in);
            const Value& left = slotAt(fp, in->y).value;
            const Value& other = slotAt(fp, next->y == in->x ? next->z : next->y).value;
            if (left.isNumber()) [[likely]] {
                std::int64_t remainder = compiled.divisors[in->z].remainder(toInt32(left));
                std::int64_t sum;
                if (other.isInteger() &&
                    applyIntegers<Operator::Add>(other.rawInteger(), remainder, sum)) [[likely]] {
                    assignInteger(slotAt(fp, next->x), sum);
                    in = nextInstr<Op::Add>(next);
                    MARLUN_NEXT();
                }
                assignInteger(slotAt(fp, in->x), remainder);
            } else {
                remainderOther(*in, fp);
            }
        }
        MARLUN_STEP(RemainderChain);
        MARLUN_OP(AssignCopy)
        assignSlot(slotAt(fp, in->x), slotAt(fp, in->y).value);
        MARLUN_STEP(AssignCopy);
        MARLUN_OP(AssignAppend)
        in = runAssignAppend(*in, fp);
        MARLUN_NEXT();
        MARLUN_OP(SetCall)
        MARLUN_OP(Call) {
            // A body with a frame of its own, when the frame fits, enters here; every other
            // call, and every pass that sees an interrupt, takes runCall.
            const FunctionDef& def = functions[in->n];
            if (frameReady(def) && !interruptRaised()) [[likely]] {
                fp = enterFrame(*in, def, fp);
                in = instrAt(program, def.body);
                MARLUN_NEXT();
            }
            in = runCall(*in, fp);
            MARLUN_LOAD_FRAME();
        }
        MARLUN_NEXT();
        MARLUN_OP(Def)
        functions[in->n] = compiled.functionDefs[in->run.start];
        MARLUN_STEP(Def);
        MARLUN_OP(Return)
        if (frames.empty() || frames.back().kind != Frame::FrameCall) {
            in = runReturn(*in, fp);
            MARLUN_LOAD_FRAME();
            MARLUN_NEXT();
        }
        // A Return the compiler knows to end a frame of its own comes straight here.
        MARLUN_OP(ReturnFrame) {
            assert(!frames.empty() && frames.back().kind == Frame::FrameCall);
            {
                // The frame ends, so the value moves out of it. Its own block: a computed goto
                // out of a scope runs no destructors.
                Value result = in->x == kNoOperand ? Value() : std::move(slotAt(fp, in->x).value);
                const Frame& frame = frames.back();
                leaveFrame(frame);
                MARLUN_LOAD_FRAME();
                in = frame.at + 1;
                std::uint32_t target = frame.target;
                frames.pop();
                if (target != kNoOperand) {
                    assignSlot(slotAt(fp, target), std::move(result)); // the caller's view
                }
            }
        }
        MARLUN_NEXT();
        MARLUN_OP(SetAt)
        runSetAt(*in, fp);
        MARLUN_STEP(SetAt);
        MARLUN_OP(Len)
        runLen(*in, fp);
        MARLUN_STEP(Len);
        MARLUN_OP(List)
        assignSlot(slotAt(fp, in->x), Value::emptyList());
        MARLUN_STEP(List);
        MARLUN_OP(Push)
        runPush(*in, fp);
        MARLUN_STEP(Push);
        MARLUN_OP(At)
        runAt(*in, fp);
        MARLUN_STEP(At);
        MARLUN_OP(Dict)
        assignSlot(slotAt(fp, in->x), Value::emptyDict());
        MARLUN_STEP(Dict);
        MARLUN_OP(DictSet)
        runDictSet(*in, fp);
        MARLUN_STEP(DictSet);
        MARLUN_OP(DictGet)
        runDictGet(*in, fp);
        MARLUN_STEP(DictGet);
        MARLUN_OP(Print)
        runPrint(*in, fp);
        MARLUN_STEP(Print);
        MARLUN_OP(Input)
        in = runInput(*in, fp);
        MARLUN_NEXT();
        MARLUN_OP(Clear)
        runClear();
        MARLUN_STEP(Clear);
        MARLUN_OP(Wait)
        in = runWait(*in, fp);
        MARLUN_NEXT();
        MARLUN_OP(Exit)
        in = runExit();
        MARLUN_LOAD_FRAME();
        MARLUN_NEXT();
        MARLUN_OP(While)
        in = runWhile(*in, fp, program);
        MARLUN_NEXT();
        MARLUN_OP(If)
        in = runIf<Compare::Never>(*in, fp, program);
        MARLUN_NEXT();
        MARLUN_OP(IfLess)
        in = runIf<Compare::Less>(*in, fp, program);
        MARLUN_NEXT();
        MARLUN_OP(IfEqual)
        in = runIf<Compare::Equal>(*in, fp, program);
        MARLUN_NEXT();
        MARLUN_OP(Jump)
        in = instrAt(program, in->x);
        MARLUN_NEXT();
        MARLUN_OP(LoopBack)
        in = runLoopBack(in->n, fp, program);
        MARLUN_NEXT();
        MARLUN_OP(AddLoopBack)
        runBinary<Operator::Add>(*in, fp);
        MARLUN_CHARGE(1) // the test of the condition is a statement of its own
        in = runLoopBack(in->n, fp, program);
        MARLUN_NEXT();
// The add of a counting loop, then its test: one statement each for the budget.
#define MARLUN_COUNT_LOOP(kCompare)                                                                \
    {                                                                                              \
        Slot& counter = slotAt(fp, in->x);                                                         \
        const Value& step = slotAt(fp, in->z).value;                                               \
        std::int64_t next;                                                                         \
        if (counter.value.isInteger() && step.isInteger() &&                                       \
            applyIntegers<Operator::Add>(counter.value.rawInteger(), step.rawInteger(), next))     \
            [[likely]] {                                                                           \
            counter.value.replaceInteger(next);                                                    \
        } else {                                                                                   \
            addStep(*in, fp);                                                                      \
        }                                                                                          \
    }                                                                                              \
    MARLUN_CHARGE(1)                                                                               \
    in = runCountTest<kCompare>(*in, fp, program);                                                 \
    MARLUN_NEXT();
        MARLUN_OP(CountLoop)
        MARLUN_COUNT_LOOP(Compare::Never)
        MARLUN_OP(CountLess)
        MARLUN_COUNT_LOOP(Compare::Less)
#undef MARLUN_COUNT_LOOP
        MARLUN_OP(EndCall) {
            // A body ends without return: its frame or scope ends, and the caller goes on.
            const Frame& frame = frames.back();
            leaveCall(frame);
            in = frame.at + 1;
            frames.pop();
            MARLUN_LOAD_FRAME();
        }
        MARLUN_NEXT();
        MARLUN_OP(MultiplyAdd) {
            const Value& left = slotAt(fp, in->y).value;
            const Value& right = slotAt(fp, in->z).value;
            const Value& addend = slotAt(fp, in->n).value;
            std::int64_t product;
            std::int64_t sum;
            // Integers add in either order; the product is within 2^53, so the sum fits.
            if (Value::bothIntegers(left, right) && addend.isInteger() &&
                applyIntegers<Operator::Multiply>(left.rawInteger(), right.rawInteger(), product) &&
                applyIntegers<Operator::Add>(product, addend.rawInteger(), sum)) [[likely]] {
                assignInteger(slotAt(fp, in->x), sum);
            } else {
                runMultiplyAdd(*in, fp);
            }
        }
        MARLUN_STEP(MultiplyAdd);
        // Both operations of "a - b + c" at once when all three are integers and the partial
        // result is one too; anything else takes the first here and the next one in its turn.
        // The next one is free in a counted run, so skipping it takes the same budget.
#define MARLUN_CHAIN_HANDLER(name)                                                                 \
    MARLUN_OP(name##Chain) {                                                                       \
        const Instr* next = nextInstr<Op::name##Chain>(in);                                        \
        const Value& left = slotAt(fp, in->y).value;                                               \
        const Value& right = slotAt(fp, in->z).value;                                              \
        const Value& last = slotAt(fp, next->z).value;                                             \
        std::int64_t partial;                                                                      \
        std::int64_t result;                                                                       \
        if (Value::bothIntegers(left, right) && last.isInteger() &&                                \
            applyIntegers<Operator::name>(left.rawInteger(), right.rawInteger(), partial) &&      \
            (next->op == Op::Add                                                                   \
                 ? applyIntegers<Operator::Add>(partial, last.rawInteger(), result)                \
                 : applyIntegers<Operator::Subtract>(partial, last.rawInteger(), result)))         \
            [[likely]] {                                                                           \
            assignInteger(slotAt(fp, next->x), result);                                            \
            in = nextInstr<Op::Add>(next);                                                         \
            MARLUN_NEXT();                                                                         \
        }                                                                                          \
        runBinary<Operator::name>(*in, fp);                                                        \
    }                                                                                              \
    MARLUN_STEP(name##Chain);
        MARLUN_CHAIN_HANDLER(Add)
        MARLUN_CHAIN_HANDLER(Subtract)
#undef MARLUN_CHAIN_HANDLER
        MARLUN_OP(Halt)
        return;
#if !MARLUN_COMPUTED_GOTO
    }
#endif
    unreachable(); // every handler goes on or returns
#undef MARLUN_STEP
#undef MARLUN_NEXT
#undef MARLUN_LOAD_FRAME
#undef MARLUN_COUNT
#undef MARLUN_CHARGE
#undef MARLUN_DISPATCH
#undef MARLUN_OP
#if MARLUN_COMPUTED_GOTO
#pragma GCC diagnostic pop
#endif
}

template void Interpreter::run<false>(std::uint32_t pc);
template void Interpreter::run<true>(std::uint32_t pc);
template void Interpreter::run<false, true>(std::uint32_t pc);

} // namespace marlun

#undef MARLUN_COMPUTED_GOTO
