// The statement loop: one dispatch point over the compiled program, frames on our own stack.
#include "interp/hot_path.h"

namespace marlun {

Interpreter::Interpreter(std::istream& in, std::ostream& out, RunOptions runOptions)
    : input(in), output(out), options(runOptions) {
    slots.push_back(Slot{Value::integer(0), -1}); // the operand "false"
    slots.push_back(Slot{Value::integer(1), -1}); // the operand "true"
    code.emplace_back(Op::Halt);                  // where a run that ends everywhere lands
    divisors.push_back(Divisor::of(1)); // index 0: a remainder with no reciprocal of its own
    codeSlots.emplace_back();
}

void Interpreter::execute(const Program& program) {
    if (exitRequested || returnRequested) {
        return;
    }
    std::uint32_t start = compile(program);
    functions.resize(slots.size());
    linkCode();
    budgetExhausted = false;
    budgetLeft = options.statementBudget;
    if (options.statementBudget == 0) {
        run<false>(start);
    } else {
        run<true>(start);
    }
    while (!frames.empty()) { // only a spent budget leaves frames behind
        if (frames.back().kind == Frame::Call) {
            finishCall();
        } else {
            frames.pop();
        }
    }
}

inline std::uint32_t Interpreter::runIf(const Instr& in, std::uint32_t pc) {
    // At most one block runs; every block ends with a jump to the line after the chain.
    if (testCondition(in.x, static_cast<Compare>(in.aux), in.y)) {
        return in.n;
    }
    if (in.run.count == 0) {
        return pc + 1;
    }
    const Instr* arm = &arms[in.run.start];
    for (const Instr* last = arm + in.run.count - 1; arm != last; ++arm) {
        if (testCondition(arm->x, static_cast<Compare>(arm->aux), arm->y)) {
            return arm->n;
        }
    }
    return arm->n == kNoBlock ? pc + 1 : arm->n; // the else block, if any
}

inline std::uint32_t Interpreter::runWhile(const Instr& in, std::uint32_t pc) {
    if (!testCondition(in.x, static_cast<Compare>(in.aux), in.y)) {
        return pc + 1;
    }
    frames.push(Frame::Loop, pc, nullptr, std::size_t{0});
    return in.n;
}

inline std::uint32_t Interpreter::runLoopBack(std::uint32_t whilePc) {
    // The condition is read again from the while line itself, with the variables as they are now.
    const Instr& loop = code[whilePc];
    if (testCondition(loop.x, static_cast<Compare>(loop.aux), loop.y)) {
        return loop.n;
    }
    frames.pop();
    return whilePc + 1;
}

template <bool kCounted> void Interpreter::run(std::uint32_t pc) {
    // Direct threading: every handler ends in a jump of its own to the next handler, which the
    // processor predicts better than one shared switch. Labels as values are an extension that
    // GCC and clang share; the table follows the order of Op.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
    static void* const kHandlers[] = {
        &&opAdd,          &&opSubtract, &&opMultiply, &&opDivide,   &&opRemainder,   &&opAssignCopy,
        &&opAssignAppend, &&opSetCall,  &&opCall,     &&opDef,      &&opReturn,      &&opSetAt,
        &&opLen,          &&opList,     &&opPush,     &&opAt,       &&opDict,        &&opDictSet,
        &&opDictGet,      &&opPrint,    &&opInput,    &&opClear,    &&opWait,        &&opExit,
        &&opWhile,        &&opIf,       &&opJump,     &&opLoopBack, &&opAddLoopBack, &&opEndCall,
        &&opHalt,
    };
    static_assert(sizeof kHandlers / sizeof kHandlers[0] == static_cast<std::size_t>(Op::Halt) + 1);
    const Instr* const program = code.data(); // no instruction is added while a program runs
    const Instr* in = nullptr;
#define MARLUN_NEXT()                                                                              \
    do {                                                                                           \
        in = &program[pc];                                                                         \
        if constexpr (kCounted) {                                                                  \
            if (budgetLeft == 0) {                                                                 \
                budgetExhausted = true;                                                            \
                return;                                                                            \
            }                                                                                      \
            --budgetLeft;                                                                          \
        }                                                                                          \
        goto* kHandlers[static_cast<std::uint8_t>(in->op)];                                        \
    } while (false)

    MARLUN_NEXT();
opAdd:
    runBinary<Operator::Add>(*in);
    ++pc;
    MARLUN_NEXT();
opSubtract:
    runBinary<Operator::Subtract>(*in);
    ++pc;
    MARLUN_NEXT();
opMultiply:
    runBinary<Operator::Multiply>(*in);
    ++pc;
    MARLUN_NEXT();
opDivide:
    runBinary<Operator::Divide>(*in);
    ++pc;
    MARLUN_NEXT();
opRemainder:
    runBinary<Operator::Remainder>(*in);
    ++pc;
    MARLUN_NEXT();
opAssignCopy:
    assignSlot(*in->x, in->y->value);
    ++pc;
    MARLUN_NEXT();
opAssignAppend:
    pc = runAssignAppend(*in, pc);
    MARLUN_NEXT();
opSetCall:
    pc = runCall(*in, pc);
    MARLUN_NEXT();
opCall:
    pc = runCall(*in, pc);
    MARLUN_NEXT();
opDef:
    functions[in->n] = functionDefs[in->run.start];
    ++pc;
    MARLUN_NEXT();
opReturn:
    pc = runReturn(*in);
    MARLUN_NEXT();
opSetAt:
    runSetAt(*in);
    ++pc;
    MARLUN_NEXT();
opLen:
    runLen(*in);
    ++pc;
    MARLUN_NEXT();
opList:
    assignSlot(*in->x, Value::emptyList());
    ++pc;
    MARLUN_NEXT();
opPush:
    runPush(*in);
    ++pc;
    MARLUN_NEXT();
opAt:
    runAt(*in);
    ++pc;
    MARLUN_NEXT();
opDict:
    assignSlot(*in->x, Value::emptyDict());
    ++pc;
    MARLUN_NEXT();
opDictSet:
    runDictSet(*in);
    ++pc;
    MARLUN_NEXT();
opDictGet:
    runDictGet(*in);
    ++pc;
    MARLUN_NEXT();
opPrint:
    runPrint(*in);
    ++pc;
    MARLUN_NEXT();
opInput:
    runInput(*in);
    ++pc;
    MARLUN_NEXT();
opClear:
    runClear();
    ++pc;
    MARLUN_NEXT();
opWait:
    runWait(*in);
    ++pc;
    MARLUN_NEXT();
opExit:
    pc = runExit();
    MARLUN_NEXT();
opWhile:
    pc = runWhile(*in, pc);
    MARLUN_NEXT();
opIf:
    pc = runIf(*in, pc);
    MARLUN_NEXT();
opJump:
    pc = in->n;
    MARLUN_NEXT();
opLoopBack:
    pc = runLoopBack(in->n);
    MARLUN_NEXT();
opAddLoopBack:
    runBinary<Operator::Add>(*in);
    pc = runLoopBack(in->n);
    MARLUN_NEXT();
opEndCall:
    pc = finishCall();
    MARLUN_NEXT();
opHalt:
    return;
#undef MARLUN_NEXT
#pragma GCC diagnostic pop
}

template void Interpreter::run<false>(std::uint32_t pc);
template void Interpreter::run<true>(std::uint32_t pc);

} // namespace marlun
