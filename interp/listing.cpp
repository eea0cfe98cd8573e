// The compiled form of a program as text: what the compiler made of each line, so that fused and
// specialised instructions can be seen and pinned by tests.
#include <cstdio>

#include "interp/interpreter.h"

namespace marlun {

namespace {

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

} // namespace

std::string Interpreter::disassemble(const Program& program, bool wholeScript) {
    auto first = static_cast<std::uint32_t>(compiled.code.size());
    std::string storage;
    keepListing = true;
    std::uint32_t start = compile(program, wholeScript, wholeScript ? &storage : nullptr);
    keepListing = false;
    compiled.codeSlots.resize(compiled.code.size());
    compiled.codeLines.resize(compiled.code.size());
    compiled.armSlots.resize(compiled.arms.size());

    // A slot is shown by its name; a hidden one by the depth of the partial result it holds.
    auto slotText = [&](std::uint32_t id) -> std::string {
        if (id == kNoSlot) {
            return "-";
        }
        if (id >= kTemporaryTag) {
            return "%" + std::to_string(id - kTemporaryTag);
        }
        if (id == kFalseSlot) {
            return "false";
        }
        if (id == kTrueSlot) {
            return "true";
        }
        if (id == expressionResult) {
            return "%result";
        }
        return "'" + slotNames[id] + "'";
    };
    auto runText = [&](PoolRun run) {
        std::string text = "(";
        for (std::uint32_t k = 0; k < run.count; ++k) {
            text += (k == 0 ? "" : " ") + slotText(compiled.pool[run.start + k]);
        }
        return text + ")";
    };
    auto conditionText = [&](const Instr& in, const SlotRefs& refs) {
        auto compare = static_cast<Compare>(in.aux);
        if (compare == Compare::Never) {
            return std::string("never");
        }
        return slotText(refs.x) + " " + std::string(comparisonToken(compare)) + " " +
               slotText(refs.y);
    };
    auto nameText = [&](std::uint32_t id) { return "'" + slotNames[id] + "'"; };
    auto binary = [&](const SlotRefs& refs, std::string_view symbol) {
        return slotText(refs.x) + " = " + slotText(refs.y) + " " + std::string(symbol) + " " +
               slotText(refs.z);
    };

    // Instructions take different numbers of words; the listing numbers them one by one, and
    // shows the jumps and bodies they name by those numbers too.
    std::vector<std::uint32_t> ordinals(compiled.code.size() + 1, 0);
    for (std::uint32_t pc = 0, k = 0; pc < compiled.code.size();
         pc += instructionWords(compiled.code[pc].op)) {
        ordinals[pc] = k++;
    }
    auto at = [&](std::uint32_t pc) {
        return std::to_string(pc < ordinals.size() ? ordinals[pc] : pc);
    };

    std::string out = storage + "start " + at(start) + "\n";
    for (std::uint32_t pc = first; pc < compiled.code.size();
         pc += instructionWords(compiled.code[pc].op)) {
        const Instr& in = compiled.code[pc];
        const SlotRefs& refs = compiled.codeSlots[pc];
        std::string operands;
        if (isBinary(in.op)) {
            operands = binary(refs, operatorRow(binaryOperator(in.op)).token);
            if (in.op == Op::Remainder) {
                operands += " (reciprocal of the last divisor)";
            }
        }
        switch (in.op) {
#define MARLUN_BINARY_CASE(name, ...) case Op::name:
            MARLUN_OPERATORS(MARLUN_BINARY_CASE)
#undef MARLUN_BINARY_CASE
            break;
        case Op::RemainderByNumber:
            operands = binary(refs, "%") + " (reciprocal)";
            break;
        case Op::RemainderChain:
            operands = binary(refs, "%") + " (reciprocal; and the next, with integers)";
            break;
        case Op::MultiplyAdd: {
            std::string product = slotText(refs.y) + " * " + slotText(refs.z);
            operands = slotText(refs.x) + " = " +
                       (in.aux != 0 ? slotText(refs.w) + " + " + product
                                    : product + " + " + slotText(refs.w));
            break;
        }
        case Op::AddChain:
            operands = binary(refs, "+") + " (and the next, with integers)";
            break;
        case Op::SubtractChain:
            operands = binary(refs, "-") + " (and the next, with integers)";
            break;
        case Op::AddLoopBack:
            operands = binary(refs, "+") + "; loop back to " + at(in.n);
            break;
        case Op::CountLoop:
        case Op::CountLess:
            operands = slotText(refs.x) + " += " + slotText(refs.z) + "; back to " + at(in.n) +
                       " while " + conditionText(in, refs);
            break;
        case Op::AssignCopy:
        case Op::Len:
            operands = slotText(refs.x) + " = " + slotText(refs.y);
            break;
        case Op::AssignAppend:
            operands = slotText(refs.x) + " += " + runText(in.run) + " when a text, skipping " +
                       std::to_string(in.run.count);
            break;
        case Op::SetCall:
            operands = slotText(refs.x) + " = " + nameText(in.n) + runText(in.run);
            break;
        case Op::Call:
            operands = nameText(in.n) + runText(in.run);
            break;
        case Op::Def: {
            const FunctionDef& def = compiled.functionDefs[in.run.start];
            operands = nameText(in.n) + runText(def.params) + " body " + at(def.body);
            break;
        }
        case Op::Return:
        case Op::ReturnFrame:
        case Op::Print:
        case Op::Wait:
        case Op::List:
        case Op::Dict:
        case Op::Input:
            operands = slotText(refs.x);
            break;
        case Op::SetAt:
        case Op::At:
        case Op::DictSet:
        case Op::DictGet:
        case Op::Push:
            operands = slotText(refs.x) + " " + slotText(refs.y) +
                       (in.op == Op::Push ? "" : " " + slotText(refs.z));
            break;
        case Op::While:
            operands = conditionText(in, refs) + " body " + at(in.n);
            break;
        case Op::If:
        case Op::IfLess:
        case Op::IfEqual: {
            operands = conditionText(in, refs) + " then " + at(in.n);
            for (std::uint32_t k = 0; k < in.run.count; ++k) {
                const Instr& arm = compiled.arms[in.run.start + k];
                bool last = k + 1 == in.run.count;
                if (arm.op == Op::If) {
                    operands += "; elif " +
                                conditionText(arm, compiled.armSlots[in.run.start + k]) + " then " +
                                at(arm.n);
                } else if (arm.n != kNoBlock) {
                    operands += "; else " + at(arm.n);
                } else if (!last) {
                    operands += "; ?";
                }
            }
            break;
        }
        case Op::Jump:
            operands = at(in.x);
            break;
        case Op::LoopBack:
            operands = at(in.n);
            break;
        case Op::Clear:
        case Op::Exit:
        case Op::EndCall:
        case Op::Halt:
            break;
        }
        char head[32];
        std::snprintf(head, sizeof head, "%5u  ", ordinals[pc]);
        std::string line = compiled.codeLines[pc] == 0
                               ? "    "
                               : padded(std::to_string(compiled.codeLines[pc]), 4);
        std::string text = head + line + "  " +
                           padded(std::string(kOpNames[static_cast<int>(in.op)]) + " ", 13) +
                           operands;
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        out += text + "\n";
    }
    return out;
}

} // namespace marlun
