// Variable, collection and console statements. A statement that does not fit its operands does
// nothing; containers held by a variable change in place where no script can tell.
#include "expr/arithmetic.h"
#include "interp/inline_members.h"

#include <algorithm>
#include <chrono>
#include <istream>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

namespace marlun {

void Interpreter::runMixed(const Instr& in, Operator op, Slot* fp) {
    const Value& left = slotAt(fp, in.y).value;
    const Value& right = slotAt(fp, in.z).value;
    Slot& target = slotAt(fp, in.x);
    // t = t + x on a text held by t appends in place.
    if (op == Operator::Add && in.x == in.y && in.z != in.x && appendToOwnText(target, right)) {
        return;
    }
    assignSlot(target, applyOperator(left, right, op));
}

void Interpreter::remainderOther(const Instr& in, Slot* fp) {
    const Value& word = slots[compiled.divisorWords[in.z]].value;
    assignSlot(slotAt(fp, in.x), applyOperator(slotAt(fp, in.y).value, word, Operator::Remainder));
}

bool Interpreter::appendToOwnText(Slot& target, const Value& piece) {
    if (target.depth < 0 || target.value.type() != ValueType::String) {
        return false;
    }
    std::string& text = target.value.mutableText();
    appendText(text, piece);
    checkTextSize(text.size());
    return true;
}

void Interpreter::runMultiplyAdd(const Instr& in, Slot* fp) {
    // The product as a Multiply of its own would leave it, then the sum in the order written.
    Value product =
        applyOperator(slotAt(fp, in.y).value, slotAt(fp, in.z).value, Operator::Multiply);
    Slot& target = slotAt(fp, in.x);
    const Value& addend = slotAt(fp, in.n).value;
    if (in.aux == 0) {
        assignSlot(target, applyOperator(product, addend, Operator::Add));
        return;
    }
    // t = t + x * y on a text held by t appends in place, as t = t + x does.
    if (in.n == in.x && appendToOwnText(target, product)) {
        return;
    }
    assignSlot(target, applyOperator(addend, product, Operator::Add));
}

void Interpreter::bindSlot(Slot& s, const Value& value) {
    Value copy = value;
    openBinding(s);
    s.value = std::move(copy);
}

void Interpreter::bindSlot(Slot& s, Value&& value) {
    Value taken = std::move(value);
    openBinding(s);
    s.value = std::move(taken);
}

void Interpreter::atOther(const Instr& in, Slot* fp) {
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

void Interpreter::replaceHeld(Value& held, Value number) noexcept {
    held = number;
}

Interpreter::Next Interpreter::runAssignAppend(const Instr& in, Slot* fp) {
    // set t = t + x + ...: when t holds a text, the pieces are appended to it where it lies;
    // otherwise the operations that follow compute the sum as usual.
    Slot& target = slotAt(fp, in.x);
    const Instr* after = nextInstr<Op::AssignAppend>(&in);
    if (target.depth < 0 || target.value.type() != ValueType::String) {
        return after;
    }
    std::string& text = target.value.mutableText();
    for (std::uint32_t k = 0; k < in.run.count; ++k) {
        appendText(text, slotAt(fp, compiled.poolOperands[in.run.start + k]).value);
        checkTextSize(text.size());
    }
    // Past the additions, which are not needed: one Add per piece.
    return instrAt(after, in.run.count * instructionWords(Op::Add));
}

// set_at <index> <container> <value>, past the fast path of runSetAt
void Interpreter::setAtShared(const Instr& in, Value element, Slot* fp) {
    Slot& container = slotAt(fp, in.y);
    std::int32_t index = toInt32(slotAt(fp, in.x).value);
    if (index < 0 || static_cast<std::size_t>(index) >= container.value.size()) {
        return;
    }
    if (container.value.type() == ValueType::List) {
        container.value.setItem(static_cast<std::size_t>(index), std::move(element));
        return;
    }
    if (container.value.type() != ValueType::String) {
        return;
    }
    std::string_view piece = textView(element, scratchLeft);
    if (piece.empty()) {
        return;
    }
    if (container.depth >= 0) {
        container.value.mutableText()[static_cast<std::size_t>(index)] = piece[0];
        return;
    }
    // A word that names no variable: the changed text becomes a new variable.
    std::string changed = container.value.text();
    changed[static_cast<std::size_t>(index)] = piece[0];
    assignSlot(container, Value(std::move(changed)));
}

// push <list> <value>
void Interpreter::pushOther(const Instr& in, Slot* fp) {
    Slot& container = slotAt(fp, in.x);
    if (container.value.type() != ValueType::List) {
        return;
    }
    Value item =
        slotAt(fp, in.y).value; // taken before the change: push L L appends the old contents
    container.value.pushItem(std::move(item));
}

// dict_set <dict> <key> <value>
void Interpreter::runDictSet(const Instr& in, Slot* fp) {
    Slot& container = slotAt(fp, in.x);
    if (container.value.type() != ValueType::Dict) {
        return;
    }
    Value entry = slotAt(fp, in.z).value;
    std::string key(textView(slotAt(fp, in.y).value, scratchLeft));
    container.value.mutableEntries().insert_or_assign(std::move(key), std::move(entry));
}

// dict_get <target> <dict> <key>
void Interpreter::runDictGet(const Instr& in, Slot* fp) {
    const Value& container = slotAt(fp, in.y).value;
    if (container.type() != ValueType::Dict) {
        return;
    }
    const Value* found = container.entries().find(textView(slotAt(fp, in.z).value, scratchLeft));
    if (found == nullptr) {
        return;
    }
    Value entry = *found;
    assignSlot(slotAt(fp, in.x), std::move(entry));
}

void Interpreter::writeOutput(std::string_view text) {
    outBuffer += text;
    if (options.terminal || outBuffer.size() >= (1u << 16)) {
        flushOutput();
    }
}

namespace {
const std::atomic<int> kRaised{1};
} // namespace

bool Interpreter::flushOutput() {
    // The stream's buffer is used directly: the stream's exception mask and state play no part,
    // and a buffer that refuses bytes or throws is a failed output, as it is to the stream itself.
    std::streambuf* buffer = output.rdbuf();
    bool written = stopped != Stop::OutputFailed && buffer != nullptr;
    try {
        if (written && !outBuffer.empty()) {
            auto size = static_cast<std::streamsize>(outBuffer.size());
            written = buffer->sputn(outBuffer.data(), size) == size;
        }
        if (written) {
            written = buffer->pubsync() != -1;
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        written = false;
    }
    outBuffer.clear();
    if (!written && stopped != Stop::OutputFailed) {
        // Nothing printed from now on can arrive: the run stops at the next loop pass, call,
        // wait or input instead of computing for no one.
        stopped = Stop::OutputFailed;
        interrupt = &kRaised;
    }
    return written;
}

// print <operand>
void Interpreter::runPrint(const Instr& in, Slot* fp) {
    // A line is buffered whole or not at all, so running out of memory never leaves half of one.
    std::size_t mark = outBuffer.size();
    try {
        appendText(outBuffer, slotAt(fp, in.x).value);
        outBuffer += '\n';
    } catch (...) {
        outBuffer.resize(mark);
        throw;
    }
    writeOutput({});
}

bool Interpreter::readLine(std::string& line) {
    std::streambuf* buffer = input.rdbuf();
    if (buffer == nullptr) {
        return false;
    }
    try {
        for (;;) {
            int c = buffer->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                return !line.empty();
            }
            if (c == '\n') {
                // A line ended by a line feed drops a carriage return before it, as text mode
                // does.
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                return true;
            }
            line.push_back(static_cast<char>(c));
            checkTextSize(line.size());
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return false; // a buffer that throws ends the input, as it fails the stream itself
    }
}

// input <target>
Interpreter::Next Interpreter::runInput(const Instr& in, Slot* fp) {
    flushOutput(); // a prompt printed before is visible while we wait
    if (interruptRaised()) {
        return stopRun(Stop::Interrupt);
    }
    std::string line;
    if (!readLine(line)) {
        line.clear();
    }
    if (interruptRaised()) { // the read was cut short: the line is not the script's to see
        return stopRun(Stop::Interrupt);
    }
    assignSlot(slotAt(fp, in.x), Value(std::move(line)));
    return nextInstr<Op::Input>(&in);
}

void Interpreter::runClear() {
    // No command processor is started: on a terminal, the ANSI sequence that clears the screen
    // and homes the cursor does the same job.
    if (options.terminal) {
        writeOutput("\x1b[2J\x1b[H");
    }
}

// wait <seconds>
Interpreter::Next Interpreter::runWait(const Instr& in, Slot* fp) {
    std::int32_t milliseconds = toInt32(slotAt(fp, in.x).value.number() * 1000.0);
    if (milliseconds <= 0) {
        return nextInstr<Op::Wait>(&in);
    }
    flushOutput();
    if (options.pauses && options.sleep != nullptr) {
        options.sleep(milliseconds);
    } else if (options.pauses) {
        // In short slices, so that an interrupt ends the pause at once.
        using Clock = std::chrono::steady_clock;
        constexpr auto kSlice = std::chrono::milliseconds(20);
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        for (Clock::time_point now = Clock::now(); now < deadline && !interruptRaised();
             now = Clock::now()) {
            std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, kSlice));
        }
    }
    if (interruptRaised()) {
        return stopRun(Stop::Interrupt);
    }
    return nextInstr<Op::Wait>(&in);
}

} // namespace marlun
