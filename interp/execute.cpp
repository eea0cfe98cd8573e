// The statement loop: one dispatch point over the compiled program, frames on our own stack.
#include "interp/hot_path.h"

namespace marlun {

Interpreter::Interpreter(std::istream& in, std::ostream& out, RunOptions runOptions)
    : input(in), output(out), options(runOptions) {
    slots.push_back(Slot{Value(0.0), -1}); // the operand "false"
    slots.push_back(Slot{Value(1.0), -1}); // the operand "true"
    code.push_back({.op = Op::Halt});       // where a run that ends everywhere lands
}

void Interpreter::execute(const Program& program) {
    if (exitRequested || returnRequested) {
        return;
    }
    std::uint32_t start = compile(program);
    functions.resize(slots.size(), kNoSlot);
    budgetExhausted = false;
    budgetLeft = options.statementBudget;
    if (options.statementBudget == 0) {
        run<false>(start);
    } else {
        run<true>(start);
    }
    while (!frames.empty()) { // only a spent budget leaves frames behind
        if (frames.back().kind == Frame::Call) {
            finishCall(false);
        } else {
            frames.pop();
        }
    }
}

inline std::uint32_t Interpreter::runIf(const Instr& in, std::uint32_t pc) {
    // At most one block runs; every block ends with a jump to the line after the chain.
    if (testCondition(in.a, static_cast<Compare>(in.aux), in.c)) {
        return in.b;
    }
    if (in.count == 0) {
        return pc + 1;
    }
    const std::uint32_t* arms = &pool[in.extra];
    std::uint32_t count = arms[0];
    for (std::uint32_t i = 0; i < count; ++i) {
        if (testCondition(conditions[arms[1 + 2 * i]])) {
            return arms[2 + 2 * i];
        }
    }
    std::uint32_t otherwise = arms[1 + 2 * count];
    return otherwise == kNoBlock ? pc + 1 : otherwise;
}

inline std::uint32_t Interpreter::runWhile(const Instr& in, std::uint32_t pc) {
    if (!testCondition(in.a, static_cast<Compare>(in.aux), in.c)) {
        return pc + 1;
    }
    frames.push(Frame::Loop, pc, std::size_t{0});
    return in.b;
}

inline std::uint32_t Interpreter::runLoopBack(std::uint32_t whilePc) {
    // The condition is read again from the while line itself, with the variables as they are now.
    const Instr& loop = code[whilePc];
    if (testCondition(loop.a, static_cast<Compare>(loop.aux), loop.c)) {
        return loop.b;
    }
    frames.pop();
    return whilePc + 1;
}

template <bool kCounted> void Interpreter::run(std::uint32_t pc) {
    const Instr* const program = code.data(); // no instruction is added while a program runs
    for (;;) {
        const Instr& in = program[pc];
        if constexpr (kCounted) {
            if (budgetLeft == 0) {
                budgetExhausted = true;
                return;
            }
            --budgetLeft;
        }
        switch (in.op) {
        case Op::Add:
            runBinary<'+'>(in);
            ++pc;
            break;
        case Op::Subtract:
            runBinary<'-'>(in);
            ++pc;
            break;
        case Op::Multiply:
            runBinary<'*'>(in);
            ++pc;
            break;
        case Op::Divide:
            runBinary<'/'>(in);
            ++pc;
            break;
        case Op::Remainder:
            runBinary<'%'>(in);
            ++pc;
            break;
        case Op::AssignCopy:
            assignSlot(in.a, slotValue(in.b));
            ++pc;
            break;
        case Op::AssignAppend:
            pc = runAssignAppend(in, pc);
            break;
        case Op::SetCall:
        case Op::Call:
            pc = runCall(in, pc);
            break;
        case Op::Def:
            functions[in.a] = in.b;
            ++pc;
            break;
        case Op::Return:
            pc = runReturn(in);
            break;
        case Op::SetAt:
            runSetAt(in);
            ++pc;
            break;
        case Op::Len:
            runLen(in);
            ++pc;
            break;
        case Op::List:
            assignSlot(in.a, Value::emptyList());
            ++pc;
            break;
        case Op::Push:
            runPush(in);
            ++pc;
            break;
        case Op::At:
            runAt(in);
            ++pc;
            break;
        case Op::Dict:
            assignSlot(in.a, Value::emptyDict());
            ++pc;
            break;
        case Op::DictSet:
            runDictSet(in);
            ++pc;
            break;
        case Op::DictGet:
            runDictGet(in);
            ++pc;
            break;
        case Op::Print:
            runPrint(in);
            ++pc;
            break;
        case Op::Input:
            runInput(in);
            ++pc;
            break;
        case Op::Clear:
            runClear();
            ++pc;
            break;
        case Op::Wait:
            runWait(in);
            ++pc;
            break;
        case Op::Exit:
            pc = runExit();
            break;
        case Op::While:
            pc = runWhile(in, pc);
            break;
        case Op::If:
            pc = runIf(in, pc);
            break;
        case Op::Jump:
            pc = in.a;
            break;
        case Op::LoopBack:
            pc = runLoopBack(in.a);
            break;
        case Op::AddLoopBack:
            runBinary<'+'>(in);
            pc = runLoopBack(in.extra);
            break;
        case Op::EndCall:
            pc = finishCall(false);
            break;
        case Op::Halt:
            return;
        }
    }
}

template void Interpreter::run<false>(std::uint32_t pc);
template void Interpreter::run<true>(std::uint32_t pc);

} // namespace marlun
