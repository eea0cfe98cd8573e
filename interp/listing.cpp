// The compiled form of a program as text: what the compiler made of each line, so that fused and
// specialised instructions can be seen and pinned by tests.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "interp/interpreter.h"

namespace marlun {

namespace {

// Pads on the right with spaces up to width and never cuts: "12" at width 4 becomes "12  ", and a
// text already at or past width comes back unchanged.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

// The fields a listing format may name. Plain index loops: a sanitized GCC build does not take the
// string_view searches over the facts table as constant expressions.
constexpr bool knownField(const char* format, std::size_t begin, std::size_t end) {
    // These must be the same names that disassemble's chain of field tests handles, or the
    // static_assert below fails.
    constexpr const char* kFields[] = {"x",   "y",    "z", "op", "run", "count", "name",
                                       "def", "cond", "n", "to", "sum", "arms"};
    for (const char* field : kFields) {
        std::size_t length = 0;
        while (field[length] != '\0') {
            ++length;
        }
        // Comparing lengths first keeps a short name from matching the start of a longer one, so
        // "n" does not accept "name".
        if (length != end - begin) {
            continue;
        }
        std::size_t at = 0;
        while (at < length && field[at] == format[begin + at]) {
            ++at;
        }
        if (at == length) {
            return true;
        }
    }
    return false;
}

// Text outside braces is free; each "{" must have a closing "}" and name a known field, so an
// unclosed brace also fails.
constexpr bool knownFields(const char* format) {
    for (std::size_t at = 0; format[at] != '\0'; ++at) {
        if (format[at] != '{') {
            continue;
        }
        std::size_t close = at + 1;
        while (format[close] != '\0' && format[close] != '}') {
            ++close;
        }
        if (format[close] == '\0' || !knownField(format, at + 1, close)) {
            return false;
        }
        at = close;
    }
    return true;
}

// Runs at compile time over every opcode's facts, which lets the last branch of disassemble's
// field chain be unreachable.
constexpr bool everyListingKnown() {
    for (const OpFacts& facts : kOpFacts) {
        if (!knownFields(facts.listing)) {
            return false;
        }
    }
    return true;
}
static_assert(everyListingKnown(), "an opcode's listing format names a field the listing lacks");

} // namespace

std::string Interpreter::disassemble(const Program& program, bool wholeScript) {
    // Only instructions this compile appends, from here on, are listed; ordinals below still count
    // from the start of all code, so earlier instructions shift the numbers shown.
    auto first = static_cast<std::uint32_t>(compiled.code.size());
    std::string storage;
    keepListing = true;
    // The storage text is filled only for a whole script and heads the output, before the start
    // line.
    std::uint32_t start = compile(program, wholeScript, wholeScript ? &storage : nullptr);
    keepListing = false;
    // Grown to match code and arms, so every pc and arm index read below is in range even where
    // compile recorded nothing for it.
    compiled.codeSlots.resize(compiled.code.size());
    compiled.codeLines.resize(compiled.code.size());
    compiled.armSlots.resize(compiled.arms.size());

    // A slot is shown by its name; a hidden one by the depth of the partial result it holds.
    auto slotText = [&](std::uint32_t id) -> std::string {
        if (id == kNoSlot) {
            return "-";
        }
        // Tested before the named constants, so any id at or above the tag shows as "%" and its
        // depth, e.g. tag+2 is "%2".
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
    // Instructions take different numbers of words; the listing numbers them one by one, and
    // shows the jumps and bodies they name by those numbers too.
    std::vector<std::uint32_t> ordinals(compiled.code.size() + 1, 0);
    // Maps each instruction's first word to its position in the list: with sizes of 2, 1 and 3
    // words, pcs 0, 2 and 3 become 0, 1 and 2.
    for (std::uint32_t pc = 0, k = 0; pc < compiled.code.size();
         pc += instructionWords(compiled.code[pc].op)) {
        ordinals[pc] = k++;
    }
    auto at = [&](std::uint32_t pc) {
        // A pc past the table is shown as the raw number.
        return std::to_string(pc < ordinals.size() ? ordinals[pc] : pc);
    };

    std::string out = storage + "start " + at(start) + "\n";
    for (std::uint32_t pc = first; pc < compiled.code.size();
         pc += instructionWords(compiled.code[pc].op)) {
        const Instr& in = compiled.code[pc];
        const SlotRefs& refs = compiled.codeSlots[pc];
        std::string operands;
        // The row's listing format, its fields filled in.
        std::string_view format(opFacts(in.op).listing);
        for (std::size_t k = 0; k < format.size(); ++k) {
            // A "{" with no later "}" is copied as plain text.
            std::size_t close = format[k] == '{' ? format.find('}', k) : std::string_view::npos;
            if (close == std::string_view::npos) {
                operands += format[k];
                continue;
            }
            std::string_view field = format.substr(k + 1, close - k - 1);
            // Moving k to the "}" lets the loop's increment step past it.
            k = close;
            if (field == "x") {
                operands += slotText(refs.x);
            } else if (field == "y") {
                operands += slotText(refs.y);
            } else if (field == "z") {
                operands += slotText(refs.z);
            } else if (field == "op") {
                operands += operatorRow(binaryOperator(in.op)).token;
            } else if (field == "run") {
                operands += runText(in.run);
            } else if (field == "count") {
                operands += std::to_string(in.run.count);
            } else if (field == "name") {
                operands += nameText(in.n);
            } else if (field == "def") {
                // For this field, run.start indexes functionDefs rather than the pool.
                const FunctionDef& def = compiled.functionDefs[in.run.start];
                operands += nameText(in.n) + runText(def.params) + " body " + at(def.body);
            } else if (field == "cond") {
                operands += conditionText(in, refs);
            } else if (field == "n") {
                operands += at(in.n);
            } else if (field == "to") {
                operands += at(in.x);
            } else if (field == "sum") {
                // The aux flag keeps the operand order of the source: nonzero gives "w + y * z",
                // zero gives "y * z + w".
                std::string product = slotText(refs.y) + " * " + slotText(refs.z);
                operands += in.aux != 0 ? slotText(refs.w) + " + " + product
                                        : product + " + " + slotText(refs.w);
            } else if (field == "arms") {
                // An If arm shows its condition and target, an arm with a block shows "else", and
                // an arm with neither shows "?" unless it is the last, which shows nothing.
                for (std::uint32_t arm = 0; arm < in.run.count; ++arm) {
                    const Instr& next = compiled.arms[in.run.start + arm];
                    bool last = arm + 1 == in.run.count;
                    if (next.op == Op::If) {
                        operands += "; elif " +
                                    conditionText(next, compiled.armSlots[in.run.start + arm]) +
                                    " then " + at(next.n);
                    } else if (next.n != kNoBlock) {
                        operands += "; else " + at(next.n);
                    } else if (!last) {
                        operands += "; ?";
                    }
                }
            } else {
                unreachable(); // knownFields has seen every format
            }
        }
        char head[32];
        // Right-aligns the ordinal in five columns, then two spaces.
        std::snprintf(head, sizeof head, "%5u  ", ordinals[pc]);
        std::string line = compiled.codeLines[pc] == 0
                               ? "    "
                               : padded(std::to_string(compiled.codeLines[pc]), 4);
        // The opcode name plus a space is padded to 13 columns, so the operands line up whenever
        // names are shorter than that.
        std::string text = head + line + "  " +
                           padded(std::string(kOpNames[static_cast<int>(in.op)]) + " ", 13) +
                           operands;
        // Trims the padding left behind when an opcode has no operands, so no row ends in spaces.
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        out += text + "\n";
    }
    return out;
}

} // namespace marlun
