// The debugging engine: stops at statements, the active calls, and what each call sees under
// dynamic scope, read from the shared slots and the bindings that calls hid.
#include "interp/debugger.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <new>

#include "expr/condition.h"
#include "expr/operand.h"
#include "interp/inline_members.h"
#include "reader/operators.h"

namespace marlun {

namespace {

// The longest text that evaluating a watch may make: a watch is for looking, not for building.
constexpr std::size_t kWatchTextLimit = 1u << 20;

// Strips whitespace from both ends and returns a view into the same text, which is empty when the
// text is all whitespace; the cast to unsigned char keeps negative chars out of isspace's domain.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

Debugger::Debugger(Interpreter& interpreter) : interp(interpreter) {}

// Detaches only if the interpreter still points at this debugger, so a debugger attached later is
// left in place.
Debugger::~Debugger() {
    if (interp.debugger == this) {
        interp.debugger = nullptr;
    }
}

// Compiles with listing and debugging switched on so that line information is kept, and switches
// both off again whether or not compiling throws. The line and slot tables are then sized to the
// code so that any pc indexes them, the breakpoint marks are cleared, and the sorted list of
// statement lines is rebuilt.
void Debugger::load(const Program& program) {
    interp.keepListing = true;
    interp.debugging = true;
    try {
        start = interp.compile(program);
    } catch (...) {
        interp.keepListing = false;
        interp.debugging = false;
        throw;
    }
    interp.keepListing = false;
    interp.debugging = false;
    const CompiledProgram& compiled = interp.compiled;
    interp.compiled.codeLines.resize(compiled.code.size());
    interp.compiled.codeSlots.resize(compiled.code.size());
    marks.assign(compiled.code.size(), 0);
    lines.clear();
    // Instructions span a varying number of words, so the walk advances by each one's width,
    // starting at the program's entry.
    for (std::uint32_t pc = start; pc < compiled.code.size();
         pc += instructionWords(compiled.code[pc].op)) {
        if (compiled.code[pc].cost != 0) {
            if (std::uint32_t line = lineAt(pc); line != 0) {
                lines.push_back(line);
            }
        }
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    loaded = true;
}

// Does nothing before load or once termination is asked for. The debugger is attached only while
// the program runs, and it is detached on both a normal return and an exception.
void Debugger::run() {
    if (!loaded || terminating()) {
        return;
    }
    interp.debugger = this;
    try {
        interp.runFrom(start, FunctionDef{}, &Interpreter::run<false, true>);
    } catch (...) {
        interp.debugger = nullptr;
        throw;
    }
    interp.debugger = nullptr;
}

std::uint32_t Debugger::lineAt(std::uint32_t pc) const {
    const CompiledProgram& compiled = interp.compiled;
    const Instr& in = compiled.code[pc];
    // A jump back reports the line of its target, so a loop's repeat stops on the while line.
    if (in.op == Op::LoopBack) {
        pc = in.n; // the test of the condition again: the while line
    }
    // A pc past the line table has no line and reads as 0.
    return pc < compiled.codeLines.size() ? compiled.codeLines[pc] : 0;
}

std::uint32_t Debugger::statementLineFrom(std::uint32_t line) const {
    auto at = std::lower_bound(lines.begin(), lines.end(), line);
    return at == lines.end() ? 0 : *at;
}

// Replaces the whole set, so every hit count restarts at 0. The returned lines are in request
// order, with 0 where a breakpoint could not be placed; those breakpoints are dropped. Marks are
// then rebuilt as a per-pc filter that atStatement checks before it searches the list.
std::vector<std::uint32_t> Debugger::setBreakpoints(std::vector<LineBreakpoint> breakpoints) {
    placed.clear();
    std::vector<std::uint32_t> moved;
    for (LineBreakpoint& breakpoint : breakpoints) {
        breakpoint.line = statementLineFrom(breakpoint.line);
        moved.push_back(breakpoint.line);
        if (breakpoint.line != 0) {
            placed.push_back(Placed{std::move(breakpoint), 0});
        }
    }
    std::fill(marks.begin(), marks.end(), 0);
    const CompiledProgram& compiled = interp.compiled;
    // With no breakpoints the marks stay all zero, and the scan is skipped.
    if (!placed.empty()) {
        for (std::uint32_t pc = 0; pc < marks.size() && pc < compiled.code.size();
             pc += instructionWords(compiled.code[pc].op)) {
            if (compiled.code[pc].cost == 0) {
                continue;
            }
            std::uint32_t line = lineAt(pc);
            for (const Placed& p : placed) {
                if (p.breakpoint.line == line) {
                    marks[pc] = 1;
                }
            }
        }
    }
    return moved;
}

// The flags are stored relaxed, then poked is stored with release, so atStatement's acquire
// exchange on poked also sees the flag.
void Debugger::requestPause() {
    pauseRequested.store(true, std::memory_order_relaxed);
    poked.store(true, std::memory_order_release);
}

void Debugger::requestTerminate() {
    terminated.store(true, std::memory_order_relaxed);
    poked.store(true, std::memory_order_release);
}

// Sets only poked, so onPoke runs at the next statement without asking for a stop.
void Debugger::poke() {
    poked.store(true, std::memory_order_release);
}

// Runs at each statement instruction. It returns false to end execution once termination is asked
// for and true to go on. The pc is counted in 32-bit words from the start of the code, the same
// unit instructionWords steps in. A reason to stop is chosen in priority order: entry first, then
// pause, then step arrival, and a breakpoint outranks only a step.
bool Debugger::atStatement(const Instr* in) {
    const Instr* code = interp.compiled.code.data();
    auto pc = static_cast<std::uint32_t>(reinterpret_cast<const std::uint32_t*>(in) -
                                         reinterpret_cast<const std::uint32_t*>(code));
    // The exchange clears the flag, so each poke runs onPoke once.
    if (poked.exchange(false, std::memory_order_acquire) && onPoke) {
        onPoke();
    }
    if (terminating()) {
        return false;
    }
    std::uint32_t line = lineAt(pc);
    // An instruction with no line never stops.
    if (line == 0) {
        return true;
    }
    stopLine = line;
    std::int64_t depth = interp.callDepth;
    std::optional<StopReason> reason;
    if (entryPending) {
        entryPending = false;
        reason = StopReason::Entry;
    } else if (pauseRequested.exchange(false, std::memory_order_relaxed)) {
        reason = StopReason::Pause;
    } else if (stepping) {
        // With stepDepth 2, StepIn stops at any statement, StepOver stops at depth 2 or less, and
        // StepOut stops only at depth 1 or less.
        bool arrived = stepKind == Resume::StepIn ||
                       (stepKind == Resume::StepOver && depth <= stepDepth) ||
                       (stepKind == Resume::StepOut && depth < stepDepth);
        if (arrived) {
            reason = StopReason::Step;
        }
    }
    if (pc < marks.size() && marks[pc] != 0) {
        bool stop = false;
        // Every breakpoint on this line is handled in turn. A condition that fails, or cannot be
        // evaluated, skips the breakpoint without counting a hit. The hit count grows before the
        // hit condition is tested.
        for (Placed& p : placed) {
            if (p.breakpoint.line != line) {
                continue;
            }
            if (!p.breakpoint.condition.empty() && !conditionHolds(p.breakpoint.condition, depth)) {
                continue;
            }
            ++p.hits;
            if (!hitMatches(p.breakpoint.hitCondition, p.hits)) {
                continue;
            }
            // A logpoint prints its message and never causes a stop by itself.
            if (!p.breakpoint.logMessage.empty()) {
                interp.flushOutput(); // in order with what the script printed
                if (onLog) {
                    onLog(interpolate(p.breakpoint.logMessage, depth));
                }
            } else {
                stop = true;
            }
        }
        // An entry stop or a pause keeps its own reason even when a breakpoint also matched.
        if (stop && (!reason || *reason == StopReason::Step)) {
            reason = StopReason::Breakpoint;
        }
    }
    if (!reason) {
        return true;
    }
    // Stepping is cleared before the stop is reported, and output is flushed so the client sees
    // everything printed first. With no onStop handler, execution continues.
    stepping = false;
    updateEvery();
    interp.flushOutput();
    Resume how = onStop ? onStop(*reason) : Resume::Continue;
    if (terminating()) {
        return false;
    }
    // The chosen resume mode takes effect from the depth at this stop, and Continue turns stepping
    // off.
    stepping = how != Resume::Continue;
    stepKind = how;
    stepDepth = interp.callDepth;
    updateEvery();
    return true;
}

// Walks frames from the outermost and skips loop frames. Each call frame's instruction gives its
// call line, which becomes the line of the caller's entry, and the newest entry gets the stop
// line. The list is reversed so the innermost call comes first. For a program that calls f, which
// calls g, the entries are g at the stop line, then f at the line calling g, then the unnamed
// outer entry at the line calling f; their last fields are 2, 1 and 0.
std::vector<CallEntry> Debugger::callStack() const {
    std::vector<CallEntry> calls;
    calls.push_back(CallEntry{"", 0, 0, 0});
    Stack<Frame>& frames = const_cast<Interpreter&>(interp).frames;
    const Instr* code = interp.compiled.code.data();
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const Frame& frame = frames[k];
        if (frame.kind == Frame::Loop) {
            continue;
        }
        auto pc = static_cast<std::uint32_t>(reinterpret_cast<const std::uint32_t*>(frame.at) -
                                             reinterpret_cast<const std::uint32_t*>(code));
        std::uint32_t callLine = lineAt(pc);
        calls.back().line = callLine;
        calls.push_back(CallEntry{interp.slotNames[frame.at->n], 0, callLine,
                                  static_cast<std::int64_t>(calls.size())});
    }
    calls.back().line = stopLine;
    std::reverse(calls.begin(), calls.end());
    return calls;
}

// Lists a slot's bindings from the live value outward: the slot's own depth first, then saved
// bindings newest first, each added only if it is strictly shallower than the last. The chain's
// depths therefore strictly fall. The pointers aim into the slots and the saved stack.
std::vector<Debugger::Binding> Debugger::bindingsOf(std::uint32_t slot) const {
    auto& self = const_cast<Interpreter&>(interp);
    std::vector<Binding> chain;
    Slot& s = self.slots[slot];
    chain.push_back(Binding{s.depth, &s.value});
    for (std::size_t k = self.saved.size(); k-- > 0;) {
        SavedBinding& hidden = self.saved[k];
        if (hidden.slot == &s && hidden.depth < chain.back().depth) {
            chain.push_back(Binding{hidden.depth, &hidden.value});
        }
    }
    return chain;
}

// Takes the first binding at or above the asked depth, and a negative depth means unbound. With
// chain depths 3, 1, -1, depth 2 gives the binding at 1, and depth 0 reaches -1 and gives none.
std::optional<Debugger::Binding> Debugger::visibleBinding(std::uint32_t slot,
                                                          std::int64_t depth) const {
    for (const Binding& binding : bindingsOf(slot)) {
        if (binding.depth <= depth) {
            if (binding.depth < 0) {
                return std::nullopt;
            }
            return binding;
        }
    }
    return std::nullopt;
}

// Works as bindingsOf does for every named slot, but makes one pass over the saved stack instead
// of one per slot. Each name's innermost visible binding goes in the first part of the result.
// Outer visible bindings follow, flagged as shadowed.
std::vector<SeenName> Debugger::names(std::int64_t depth) const {
    auto& self = const_cast<Interpreter&>(interp);
    // One pass over the saved stack, newest first, gathers every slot's hidden bindings.
    std::vector<std::vector<Binding>> hiddenBy(self.slots.size());
    for (std::size_t k = self.saved.size(); k-- > 0;) {
        SavedBinding& hidden = self.saved[k];
        auto slot = static_cast<std::size_t>(hidden.slot - self.slots.data());
        if (slot < hiddenBy.size()) {
            hiddenBy[slot].push_back(Binding{hidden.depth, &hidden.value});
        }
    }
    std::vector<SeenName> seen;
    std::vector<SeenName> shadowed;
    for (std::uint32_t slot : self.namedSlots) {
        Slot& s = self.slots[slot];
        std::int64_t last = s.depth;
        bool found = false;
        // Skips bindings deeper than the asked depth and unbound ones (negative depth).
        auto take = [&](std::int64_t bindingDepth, const Value& value) {
            if (bindingDepth > depth || bindingDepth < 0) {
                return;
            }
            if (!found) {
                seen.push_back(SeenName{self.slotNames[slot], value, bindingDepth, false});
                found = true;
            } else {
                shadowed.push_back(SeenName{self.slotNames[slot], value, bindingDepth, true});
            }
        };
        take(s.depth, s.value);
        for (const Binding& hidden : hiddenBy[slot]) {
            // Keeps only strictly shallower bindings, matching the chain rule of bindingsOf.
            if (hidden.depth < last) {
                take(hidden.depth, *hidden.value);
                last = hidden.depth;
            }
        }
    }
    seen.insert(seen.end(), std::make_move_iterator(shadowed.begin()),
                std::make_move_iterator(shadowed.end()));
    return seen;
}

// true and false read as 1 and 0, and any other token is a name or a literal.
Value Debugger::operandValue(std::string_view token, std::int64_t depth) const {
    if (token == "true") {
        return Value::integer(1);
    }
    if (token == "false") {
        return Value::integer(0);
    }
    return valueOf(token, depth);
}

// A named slot bound at this depth gives its value. Anything else, an unbound name included, is
// read as a literal.
Value Debugger::valueOf(std::string_view name, std::int64_t depth) const {
    std::uint32_t slot = interp.findSlot(name);
    if (slot != kNoSlot && !interp.slotNames[slot].empty()) {
        if (std::optional<Binding> binding = visibleBinding(slot, depth)) {
            return *binding->value;
        }
    }
    return literalValue(name);
}

// Exactly three tokens with a comparison in the middle are tested as a condition on temporary
// slots, giving 1 or 0. Any other expression is reduced with a value stack and an operator stack.
// For "a + b * c", where * ranks above +, b * c is reduced first. For "a - b - c" the equal levels
// reduce to (a - b) - c. An out-of-memory error becomes an error message.
std::optional<Value> Debugger::evaluate(std::string_view expression, std::int64_t depth,
                                        std::string& error) const {
    TokenLine tokens = interp.tokenizeLine(trimmed(expression));
    if (tokens.empty()) {
        error = "nothing to evaluate";
        return std::nullopt;
    }
    try {
        if (tokens.size() == 3 && findComparison(tokens[1]) != Compare::Never) {
            Slot left{operandValue(tokens[0], depth), 0};
            Slot right{operandValue(tokens[2], depth), 0};
            bool holds = const_cast<Interpreter&>(interp).testCondition(
                &left, findComparison(tokens[1]), &right);
            return Value::integer(holds ? 1 : 0);
        }
        // Two stacks, as a statement's expression: operators of one level group from the left.
        std::vector<Value> values;
        std::vector<Operator> operators;
        // The smaller of the interpreter's text limit and 1048576 bytes.
        std::size_t limit = std::min(interp.options.maxTextSize, kWatchTextLimit);
        auto reduce = [&] {
            Operator op = operators.back();
            operators.pop_back();
            if (values.size() < 2) {
                return; // an operator without two operands does nothing
            }
            Value right = std::move(values.back());
            values.pop_back();
            values.back() = marlun::applyOperator(values.back(), right, op, limit);
        };
        for (const std::string& token : tokens) {
            if (std::optional<Operator> op = findOperator(token)) {
                while (!operators.empty() &&
                       operatorRow(operators.back()).level >= operatorRow(*op).level) {
                    reduce();
                }
                operators.push_back(*op);
            } else {
                values.push_back(operandValue(token, depth));
            }
        }
        while (!operators.empty()) {
            reduce();
        }
        // Tokens that are all operators leave no values and give an empty Value.
        return values.empty() ? Value() : values.back();
    } catch (const std::bad_alloc&) {
        error = "the result would be too long a text";
        return std::nullopt;
    }
}

// Writes only to the binding owned by exactly this depth. Every path step is checked before
// anything is written, so a wrong type, a missing key or an index past the end changes nothing.
// For path ["a", 2], the chain holds the root, then root["a"], then item 2 of that. The last is
// replaced, item 2 is set in chain[1], which is stored under "a" in the root, and the root is
// written to the binding.
bool Debugger::assign(std::string_view name, std::int64_t owner, const std::vector<ItemStep>& path,
                      Value value) {
    std::uint32_t slot = interp.findSlot(name);
    if (slot == kNoSlot || interp.slotNames[slot].empty() || owner < 0) {
        return false;
    }
    Value* target = nullptr;
    for (const Binding& binding : bindingsOf(slot)) {
        if (binding.depth == owner) {
            target = binding.value;
            break;
        }
    }
    if (target == nullptr) {
        return false;
    }
    // The containers on the way are copies changed and stored back, as the statements do.
    std::vector<Value> chain{*target};
    for (const ItemStep& step : path) {
        const Value& container = chain.back();
        if (step.key) {
            if (container.type() != ValueType::Dict) {
                return false;
            }
            const Value* entry = container.entries().find(*step.key);
            if (entry == nullptr) {
                return false;
            }
            chain.push_back(*entry);
        } else {
            if (container.type() != ValueType::List || step.index >= container.size()) {
                return false;
            }
            chain.push_back(container.items()[step.index]);
        }
    }
    chain.back() = std::move(value);
    for (std::size_t k = path.size(); k-- > 0;) {
        Value item = std::move(chain[k + 1]);
        if (path[k].key) {
            chain[k].mutableEntries().insert_or_assign(*path[k].key, std::move(item));
        } else {
            chain[k].setItem(path[k].index, std::move(item));
        }
    }
    *target = std::move(chain.front());
    return true;
}

// An expression that fails to evaluate never holds. A number holds when it is nonzero, and any
// other value holds when its text is neither empty nor "0".
bool Debugger::conditionHolds(const std::string& condition, std::int64_t depth) const {
    std::string error;
    std::optional<Value> value = evaluate(condition, depth, error);
    if (!value) {
        return false;
    }
    if (value->isNumber()) {
        return value->number() != 0.0;
    }
    std::string text = toText(*value);
    return !text.empty() && text != "0";
}

bool Debugger::hitMatches(const std::string& hitCondition, std::uint64_t hits) {
    std::string_view text = trimmed(hitCondition);
    if (text.empty()) {
        return true;
    }
    std::string_view op = "==";
    // Two-character operators are tried before one-character ones, so ">=" is not read as ">". A
    // bare number or "=" means equality.
    for (std::string_view candidate : {">=", "<=", "==", ">", "<", "%", "="}) {
        if (text.substr(0, candidate.size()) == candidate) {
            op = candidate;
            text = trimmed(text.substr(candidate.size()));
            break;
        }
    }
    std::uint64_t n = 0;
    // Text that is not wholly an unsigned number fails here, "-1" and "3x" included.
    auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (problem != std::errc() || end != text.data() + text.size()) {
        return false; // a hit condition that reads as nothing never holds
    }
    if (op == ">=") {
        return hits >= n;
    }
    if (op == "<=") {
        return hits <= n;
    }
    if (op == ">") {
        return hits > n;
    }
    if (op == "<") {
        return hits < n;
    }
    if (op == "%") {
        // "% 3" holds at hits 3, 6 and 9, and "% 0" never holds.
        return n != 0 && hits % n == 0;
    }
    return hits == n;
}

// Each {expression} is replaced with its value's text, or with {error} when evaluation fails, and
// the first } after a { closes it. A { with no closing } is copied as it is. With x bound to 4,
// "x={x}" becomes "x=4".
std::string Debugger::interpolate(const std::string& message, std::int64_t depth) const {
    std::string out;
    for (std::size_t k = 0; k < message.size(); ++k) {
        if (message[k] == '{') {
            std::size_t close = message.find('}', k + 1);
            if (close != std::string::npos) {
                std::string error;
                std::optional<Value> value =
                    evaluate(std::string_view(message).substr(k + 1, close - k - 1), depth, error);
                out += value ? toText(*value) : "{" + error + "}";
                k = close;
                continue;
            }
        }
        out += message[k];
    }
    return out;
}

} // namespace marlun
