// Compiling a program once: each line's statement, operands and block boundaries depend only on
// its text, so they are resolved before anything runs.
#include <algorithm>
#include <cassert>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <unordered_set>

#include "expr/arithmetic.h"
#include "interp/inline_members.h"
#include "interp/storage.h"
#include "reader/blocks.h"
#include "reader/operators.h"

namespace marlun {

/// Turns a Program into instructions appended to the interpreter's code. A block is compiled as a
/// unit of its own, ending where its gathering stopped; units are compiled from a work list, so
/// nesting depth never reaches the machine stack.
class Compiler {
  public:
    Compiler(Interpreter& interpreter, const Program& source, bool wholeScript = false,
             Program* consumedSource = nullptr)
        : in(interpreter), program(source), lineCount(source.size()), whole(wholeScript),
          consumed(consumedSource) {}

    std::uint32_t compileProgram() {
        std::vector<Statement> statements(lineCount);
        for (std::size_t i = 0; i < lineCount; ++i) {
            statements[i] = statementOf(program, i);
        }
        structure = BlockStructure(std::move(statements));
        if (whole) {
            storage = analyseStorage(in, program, structure, in.options.frameRegisters);
            temporariesUsed.assign(storage.bodies.size(), 0);
        }
        std::uint32_t start = compileBodies();
        if (missedOperand) {
            if (releasedBefore != 0) {
                // Compiling again needs the lines that are gone. A run is not worth the risk of
                // a wrong result.
                throw std::logic_error("an operand the storage analysis did not list");
            }
            storage = ScriptStorage{};
            topRegisters.clear();
            temporariesUsed.assign(1, 0);
            missedOperand = false;
            start = compileBodies();
        }
        for (std::uint32_t slot = 0; slot < storage.boundOnce.size(); ++slot) {
            if (storage.boundOnce[slot] && in.slots[slot].depth < 0) {
                in.slots[slot].depth = 0; // as a global: every store is a plain one
            }
        }
        return start;
    }

  private:
    // Compiles every unit of the program; what it appended is taken back first when it runs a
    // second time.
    std::uint32_t compileBodies() {
        CompiledProgram& code = in.compiled;
        if (!marks) {
            marks = Marks{code.code.size(),         code.arms.size(),     code.pool.size(),
                          code.functionDefs.size(), code.divisors.size(), code.images.size()};
        } else {
            code.code.truncate(static_cast<std::uint32_t>(marks->code));
            code.arms.erase(code.arms.begin() + static_cast<std::ptrdiff_t>(marks->arms),
                            code.arms.end());
            code.pool.resize(marks->pool);
            code.poolOperands.resize(marks->pool);
            code.functionDefs.resize(marks->functionDefs);
            code.divisors.resize(marks->divisors);
            code.divisorWords.resize(marks->divisors);
            code.images.resize(marks->images);
            pending.clear();
            defBodies.clear();
            defNames.clear();
            divisorOf.clear();
            lastSingleAdd = SIZE_MAX;
            continuesStatement = 0;
        }
        writesAny.assign(storage.bodies.size(), 0);
        setCalls.clear();
        frameReturns.clear();
        reserveCode();
        enterBody(0);
        inLoop = false;
        outermost = true;
        std::uint32_t start = compileUnit(0, lineCount, Op::Halt, 0);
        compilePending(0);
        buildFrames();
        return start;
    }

    // Compiles the queued blocks down to the first `keep` of the queue, and the blocks they queue.
    void compilePending(std::size_t keep) {
        while (pending.size() > keep) {
            Pending unit = pending.back();
            pending.pop_back();
            enterBody(unit.body);
            inLoop = unit.inLoop;
            std::uint32_t first = compileUnit(unit.begin, unit.end, unit.terminator, unit.target);
            switch (unit.patch) {
            case Patch::InstrN:
                in.compiled.code[unit.patchIndex].n = first;
                break;
            case Patch::Arm:
                in.compiled.arms[unit.patchIndex].n = first;
                break;
            case Patch::FunctionBody:
                in.compiled.functionDefs[unit.patchIndex].body = first;
                break;
            }
        }
    }

    // A long unit full of blocks (a flat script of ifs) would queue them all before the first
    // is compiled, and the queue would outgrow the code. Past this many, the unit jumps over its
    // queued blocks, compiled right there, and goes on after them.
    static constexpr std::size_t kPendingRun = 512;
    void compileQueuedInline(std::size_t unitPending) {
        std::uint32_t body = currentBody;
        bool loop = inLoop;
        sourceLine = 0;
        std::uint32_t over = emitJump(0);
        std::uint32_t saved = overJump;
        overJump = over;
        compilePending(unitPending);
        overJump = saved;
        in.compiled.code[over].x = static_cast<std::uint32_t>(in.compiled.code.size());
        enterBody(body);
        inLoop = loop;
        lastSingleAdd = SIZE_MAX;
    }

    // The outermost unit goes through the script in order, and a line it has passed is read
    // again only by the blocks it has queued. Once the first of them lies this far back, it
    // compiles them where it stands, and the lines behind can go.
#ifndef MARLUN_RELEASE_SPAN
#define MARLUN_RELEASE_SPAN 4096 // the fuzzers set it to a few lines, to let go after every block
#endif
    static constexpr std::size_t kReleaseSpan = MARLUN_RELEASE_SPAN;
    void releasePassed(std::size_t pos, std::size_t unitPending) {
        if (pending.size() > unitPending) {
            if (pos - pending[unitPending].begin < kReleaseSpan) {
                return;
            }
            compileQueuedInline(unitPending);
        }
        if (pos >= releasedBefore + kReleaseSpan && !missedOperand) {
            consumed->releaseBefore(pos);
            releasedBefore = pos;
        }
    }

  private:
    // Room for every instruction the program can compile to, taken at once: a large script then
    // never has its old and new code side by side while the code grows. A line compiles to one
    // instruction, an assignment to one for each operator (an append to one more); room that no
    // instruction fills is never touched, so it takes address space but no memory. Small programs
    // compiled one after another (the prompt) keep the usual doubling.
    void reserveCode() {
        CompiledProgram& code = in.compiled;
        std::size_t most = 1; // the Halt
        for (std::size_t line = 0; line < lineCount; ++line) {
            Statement statement = structure.statement(static_cast<std::uint32_t>(line));
            std::size_t tokens = program.lineSize(line);
            bool assignment = statement == Statement::Var || statement == Statement::Set;
            most += assignment && tokens > 4 ? 1 + (tokens - 3) / 2 : 1;
        }
        most *= sizeof(Instr) / sizeof(std::uint32_t); // words, at most those of a whole Instr
        if (code.code.capacity() - code.code.size() < most) {
            code.code.reserve(std::max(code.code.size() + most, code.code.capacity() * 2));
        }
    }

    // Where the first instruction of a compiled block is recorded.
    enum class Patch : std::uint8_t { InstrN, Arm, FunctionBody };

    // The top level queues every block it holds before any is compiled: kept small (24 bytes).
    struct Pending {
        std::uint32_t begin;
        std::uint32_t end;
        std::uint32_t target;
        std::uint32_t patchIndex;
        std::uint32_t body;
        Op terminator;
        Patch patch;
        bool inLoop; // within a loop of its body
    };

    // The body whose code is compiled next, and whether it runs in a frame of its own.
    void enterBody(std::uint32_t body) {
        currentBody = body;
        frameLayout = body < storage.bodies.size() && storage.bodies[body].ownFrame
                          ? &storage.bodies[body]
                          : nullptr;
    }

    // The operand for a slot (or a partial result) in the frame of the current body.
    SlotOffset operandOf(std::uint32_t ref) {
        if (ref == kNoSlot) {
            return kNoOperand;
        }
        if (ref >= kTemporaryTag) {
            std::uint32_t depth = ref - kTemporaryTag;
            if (frameLayout == nullptr) {
                return Interpreter::sharedOperand(in.temporaries[depth]);
            }
            std::uint32_t& used = temporariesUsed[currentBody];
            used = std::max(used, depth + 1);
            return registerOperand(static_cast<std::uint32_t>(frameLayout->registerOf.size()) +
                                   depth);
        }
        if (frameLayout == nullptr) {
            return Interpreter::sharedOperand(ref);
        }
        const auto& registers = frameLayout->registerOf;
        if (currentBody == 0) {
            // The top level may name thousands of words: a table by slot, built once.
            if (topRegisters.empty()) {
                topRegisters.assign(registers.empty() ? 0 : registers.back().first + 1, kNoSlot);
                for (auto [slot, index] : registers) {
                    topRegisters[slot] = index;
                }
            }
            if (ref < topRegisters.size() && topRegisters[ref] != kNoSlot) {
                return registerOperand(topRegisters[ref]);
            }
        }
        auto found = std::lower_bound(registers.begin(), registers.end(),
                                      std::pair<std::uint32_t, std::uint32_t>{ref, 0});
        if (found == registers.end() || found->first != ref) [[unlikely]] {
            // The analysis lists every operand the compiler makes; should it ever miss one,
            // the program is compiled again with every name shared.
            assert(!"an operand the storage analysis did not list");
            missedOperand = true;
            return 0;
        }
        return registerOperand(found->second);
    }

  public:
    // Where each body of a whole script keeps its names, one line per body, for the listing.
    std::string storageListing() const {
        std::string out;
        for (const BodyStorage& where : storage.bodies) {
            out += where.defLine == kTopLevel
                       ? std::string("top level")
                       : "'" + std::string(program.token(where.defLine, 1)) + "' line " +
                             std::to_string(program.sourceLine(where.defLine));
            std::uint32_t body = static_cast<std::uint32_t>(&where - storage.bodies.data());
            out += !where.ownFrame                                    ? ": shared slots"
                   : body < numberBodies.size() && numberBodies[body] ? ": own frame of numbers"
                                                                      : ": own frame";
            static constexpr std::pair<Storage, const char*> kClasses[] = {
                {Storage::Register, "registers"},
                {Storage::Register, "bound once"},
                {Storage::Literal, "literal registers"},
                {Storage::Constant, "constants"},
                {Storage::Shared, "shared"},
            };
            for (auto [kind, label] : kClasses) {
                // In the shared slots, a register whose value never outlives a call is bound once.
                bool once = label == kClasses[1].second;
                std::string names;
                for (std::uint32_t slot : where.mentions) {
                    if (storage.storageOf(slot) == kind &&
                        (kind != Storage::Register ||
                         once == (!where.ownFrame && storage.isBoundOnce(slot)))) {
                        names += (names.empty() ? "" : " ") +
                                 (slot == kFalseSlot  ? std::string("false")
                                  : slot == kTrueSlot ? std::string("true")
                                                      : "'" + in.slotNames[slot] + "'");
                    }
                }
                if (!names.empty()) {
                    out += "; " + std::string(label) + " " + names;
                }
            }
            if (where.ownFrame && temporariesUsed[body] > 0) {
                out += "; partial results " + std::to_string(temporariesUsed[body]);
            }
            out += "\n";
        }
        return out;
    }

  private:
    static SlotOffset registerOperand(std::uint32_t index) {
        return static_cast<SlotOffset>(index * sizeof(Slot));
    }

    // Frames of registers for the bodies that have them: their size, and the slots each call
    // starts with (a register as its literal meaning or 0, a constant unbound, a partial
    // result 0).
    void buildFrames() {
        std::vector<char> framed(storage.bodies.size(), 0);
        for (auto [def, body] : defBodies) {
            frameOf(body, in.compiled.functionDefs[def]);
            if (body < framed.size()) {
                framed[body] = in.compiled.functionDefs[def].frameSize != 0;
            }
        }
        // A body without names or partial results needs no frame and runs on the shared slots,
        // under a record of another kind.
        for (auto [body, pc] : frameReturns) {
            if (!framed[body]) {
                in.compiled.code[pc].op = Op::Return; // as many words: in place
            }
        }
        in.compiled.topLevel = FunctionDef{};
        if (whole) {
            frameOf(0, in.compiled.topLevel);
        }
        findNumberFrames();
    }

    // A function whose frame starts as Numbers only (its image and every argument) keeps
    // Numbers to its end when every instruction of its body keeps them, and every function its
    // SetCalls may reach under that name does the same: its arguments, read from this frame,
    // are Numbers, so is what it returns. Such a frame has nothing to let go of when it ends.
    // Found by taking functions off the list, each once, from those that fail on their own.
    void findNumberFrames() {
        std::vector<FunctionDef>& defs = in.compiled.functionDefs;
        std::vector<std::uint32_t> defOfBody(storage.bodies.size(), kNoDef);
        std::vector<std::uint32_t> nameOfDef(defs.size(), kNoSlot);
        for (std::size_t k = 0; k < defBodies.size(); ++k) {
            auto [def, body] = defBodies[k];
            if (body < defOfBody.size()) {
                defOfBody[body] = def;
            }
            nameOfDef[def] = defNames[k];
        }
        // By callee name: the functions whose bodies store what it returns.
        std::sort(setCalls.begin(), setCalls.end());
        std::vector<char> keeps(defs.size(), 0);
        std::vector<std::uint32_t> failed; // names with a def that fails, each once
        std::unordered_set<std::uint32_t> failedNames;
        auto fail = [&](std::uint32_t def) {
            keeps[def] = 0;
            if (failedNames.insert(nameOfDef[def]).second) {
                failed.push_back(nameOfDef[def]);
            }
        };
        for (auto [def, body] : defBodies) {
            const FunctionDef& function = defs[def];
            auto image = in.compiled.images.begin() + function.image;
            keeps[def] = function.frameSize != 0 && body < writesAny.size() && !writesAny[body] &&
                         std::all_of(image, image + function.imageSize,
                                     [](const Slot& s) { return s.value.isNumber(); });
        }
        for (auto [def, body] : defBodies) {
            if (!keeps[def]) {
                fail(def);
            }
        }
        for (auto [name, body] : setCalls) {
            // A definition from a program run before this one
            if (name < in.functions.size() && in.functions[name].body != kNoBody &&
                failedNames.insert(name).second) {
                failed.push_back(name);
            }
        }
        while (!failed.empty()) {
            std::uint32_t name = failed.back();
            failed.pop_back();
            auto callers = std::equal_range(
                setCalls.begin(), setCalls.end(), std::pair<std::uint32_t, std::uint32_t>{name, 0},
                [](const auto& a, const auto& b) { return a.first < b.first; });
            for (auto it = callers.first; it != callers.second; ++it) {
                std::uint32_t def = defOfBody[it->second];
                if (def != kNoDef && keeps[def]) {
                    fail(def);
                }
            }
        }
        numberBodies.assign(storage.bodies.size(), 0);
        for (auto [def, body] : defBodies) {
            FunctionDef& function = defs[def];
            function.numbersRelease = keeps[def] ? function.frameSize : function.releaseFrom;
            if (body < numberBodies.size()) {
                numberBodies[body] = keeps[def];
            }
        }
    }
    void frameOf(std::uint32_t body, FunctionDef& function) {
        if (body >= storage.bodies.size() || !storage.bodies[body].ownFrame) {
            return;
        }
        const BodyStorage& layout = storage.bodies[body];
        function.imageSize = layout.constants + layout.literals;
        function.image = static_cast<std::uint32_t>(in.compiled.images.size());
        std::vector<std::uint32_t> byRegister(layout.registerOf.size());
        for (auto [slot, index] : layout.registerOf) {
            byRegister[index] = slot;
        }
        auto copy = [&](std::uint32_t from, std::uint32_t count) {
            for (std::uint32_t k = from; k < from + count; ++k) {
                Value literal = in.slots[byRegister[k]].value;
                if (literal.counted() && literal.type() == ValueType::String) {
                    // Copied into every frame and let go of at its end: cheaper uncounted.
                    literal = Value::lastingText(literal.text());
                }
                function.countedImage = function.countedImage || literal.counted();
                in.compiled.images.push_back(Slot{std::move(literal), 0});
            }
        };
        copy(0, layout.constants + layout.literals);
        function.releaseFrom = function.countedImage ? 0 : layout.constants;
        function.frameSize =
            static_cast<std::uint32_t>(layout.registerOf.size()) + temporariesUsed[body];
    }

    Block collectBlock(std::size_t at, std::size_t unitEnd) const {
        return structure.gather(static_cast<std::uint32_t>(at),
                                static_cast<std::uint32_t>(unitEnd));
    }

    // A loop's body is within a loop, a function's body is not, an arm is where its if is.
    void queueBlock(const Block& block, Op terminator, std::uint32_t target, Patch patch,
                    std::uint32_t patchIndex) {
        bool loop = terminator == Op::LoopBack || (terminator != Op::EndCall && inLoop);
        pending.push_back(
            {block.begin, block.end, target, patchIndex, currentBody, terminator, patch, loop});
    }

    // Appends an instruction whose operands are the slots refs names, in the current body's frame.
    std::uint32_t emit(Op op, SlotRefs refs = {}, std::uint32_t n = 0, char aux = 0) {
        Instr instr(op, aux, n);
        instr.x = operandOf(refs.x);
        instr.y = operandOf(refs.y);
        instr.z = operandOf(refs.z);
        // A statement takes one unit of a run's budget where it begins: not the operations
        // that go on with a partial result or the sum after an append, nor jumps, ends of calls
        // and the Halt, which are no line of the script.
        bool free = continuesStatement > 0 || op == Op::Jump || op == Op::EndCall || op == Op::Halt;
        instr.cost = free ? 0 : 1;
        if (continuesStatement > 0) {
            --continuesStatement;
        }
        bool operation = isBinary(op) || op == Op::MultiplyAdd || op == Op::AddChain ||
                         op == Op::SubtractChain;
        if (operation && refs.x != kNoSlot &&
            refs.x >= kTemporaryTag) {
            continuesStatement = std::max<std::uint32_t>(continuesStatement, 1);
        }
        if (frameLayout != nullptr) {
            if (op == Op::SetCall) {
                setCalls.emplace_back(n, currentBody);
            } else if (!keepsNumbers(op)) {
                writesAny[currentBody] = 1;
            }
        }
        std::uint32_t pc = in.compiled.code.append(instr);
        keepRefs(pc, refs, sourceLine);
        return pc;
    }
    std::uint32_t emitJump(std::uint32_t to) {
        std::uint32_t pc = emit(Op::Jump);
        in.compiled.code[pc].x = to;
        return pc;
    }
    std::uint32_t emitWithRun(Op op, SlotRefs refs, std::uint32_t n, PoolRun run) {
        std::uint32_t pc = emit(op, refs, n);
        in.compiled.code[pc].run = run;
        if (op == Op::AssignAppend) {
            continuesStatement = run.count; // the additions after it, which it may skip
        }
        return pc;
    }

    std::uint32_t name(std::size_t line, std::size_t index) {
        return in.internName(program.token(line, index));
    }
    std::uint32_t operand(std::size_t line, std::size_t index) {
        return in.operandSlot(program.token(line, index));
    }

    // Operand slots of tokens from..end of a line, appended to the pool.
    std::uint32_t operandRun(std::size_t line, std::size_t from) {
        auto start = static_cast<std::uint32_t>(in.compiled.pool.size());
        for (std::size_t i = from; i < program.lineSize(line); ++i) {
            addToPool(operand(line, i));
        }
        return start;
    }

    std::uint32_t compileUnit(std::size_t begin, std::size_t end, Op terminator,
                              std::uint32_t target) {
        auto first = static_cast<std::uint32_t>(in.compiled.code.size());
        std::size_t unitPending = pending.size();
        std::size_t pos = begin;
        bool open = true; // false once an exit or return ends every path through the unit
        bool releases = outermost && consumed != nullptr && !in.keepListing;
        outermost = false;
        while (open && pos < end) {
            if (pending.size() - unitPending >= kPendingRun) {
                compileQueuedInline(unitPending);
            }
            if (releases) {
                releasePassed(pos, unitPending);
            }
            std::size_t tokens = program.lineSize(pos);
            sourceLine = program.sourceLine(pos);
            switch (structure.statement(static_cast<std::uint32_t>(pos))) {
            case Statement::Var:
            case Statement::Set:
            case Statement::SetCall:
                compileAssign(pos);
                ++pos;
                break;
            case Statement::SetAt:
                if (tokens >= 4) {
                    emit(Op::SetAt, {operand(pos, 1), name(pos, 2), operand(pos, 3)});
                }
                ++pos;
                break;
            case Statement::Len:
                if (tokens >= 3) {
                    std::uint32_t length = name(pos, 1);
                    if (numberWord(length)) {
                        // Into a partial result, then copied: see numberWords.
                        emit(Op::Len, {temporary(0), operand(pos, 2)});
                        continuesStatement = 1;
                        emit(Op::AssignCopy, {length, temporary(0)});
                    } else {
                        emit(Op::Len, {length, operand(pos, 2)});
                    }
                }
                ++pos;
                break;
            case Statement::List:
            case Statement::Dict:
                if (tokens >= 2) {
                    Op op = structure.statement(static_cast<std::uint32_t>(pos)) == Statement::List
                                ? Op::List
                                : Op::Dict;
                    emit(op, {name(pos, 1)});
                }
                ++pos;
                break;
            case Statement::Push:
                if (tokens >= 3) {
                    emit(Op::Push, {name(pos, 1), operand(pos, 2)});
                }
                ++pos;
                break;
            case Statement::At:
                if (tokens >= 4) {
                    emit(Op::At, {operand(pos, 1), operand(pos, 2), name(pos, 3)});
                }
                ++pos;
                break;
            case Statement::DictSet:
                if (tokens >= 4) {
                    emit(Op::DictSet, {name(pos, 1), operand(pos, 2), operand(pos, 3)});
                }
                ++pos;
                break;
            case Statement::DictGet:
                if (tokens >= 4) {
                    emit(Op::DictGet, {name(pos, 1), operand(pos, 2), operand(pos, 3)});
                }
                ++pos;
                break;
            case Statement::Print:
            case Statement::Wait:
                if (tokens >= 2) {
                    Op op = structure.statement(static_cast<std::uint32_t>(pos)) == Statement::Print
                                ? Op::Print
                                : Op::Wait;
                    emit(op, {operand(pos, 1)});
                }
                ++pos;
                break;
            case Statement::Input:
                if (tokens >= 2) {
                    emit(Op::Input, {name(pos, 1)});
                }
                ++pos;
                break;
            case Statement::Clear:
                emit(Op::Clear);
                ++pos;
                break;
            case Statement::Call:
                if (tokens >= 2) {
                    std::uint32_t args = operandRun(pos, 2);
                    emitWithRun(Op::Call, {}, name(pos, 1),
                                {args, static_cast<std::uint32_t>(tokens - 2)});
                }
                ++pos;
                break;
            case Statement::Def:
                pos = compileDef(pos, end);
                break;
            case Statement::Return:
                // Where the innermost record of the run is surely this call's own frame.
                if (frameLayout != nullptr && currentBody != 0 && !inLoop) {
                    frameReturns.emplace_back(currentBody,
                                              emit(Op::ReturnFrame, {tokens >= 2 ? operand(pos, 1)
                                                                                 : kNoSlot}));
                } else {
                    emit(Op::Return, {tokens >= 2 ? operand(pos, 1) : kNoSlot});
                }
                open = false;
                break;
            case Statement::Exit:
                emit(Op::Exit);
                open = false;
                break;
            case Statement::While:
                pos = compileWhile(pos, end);
                break;
            case Statement::If:
                pos = compileIf(pos, end);
                break;
            case Statement::None:
            case Statement::Elif:
            case Statement::Else:
            case Statement::End:
            case Statement::Foreach:
                ++pos; // no statement: the line is passed over
                break;
            }
        }
        // "set i = i + 1" closing a loop body is so common that it shares one dispatch with
        // the jump back to the loop's condition.
        // (Not under a debugger, which stops at the while line on every pass.)
        if (terminator == Op::LoopBack && !in.debugging && lastSingleAdd != SIZE_MAX &&
            lastSingleAdd + instructionWords(Op::Add) == in.compiled.code.size() &&
            lastSingleAdd >= first) {
            auto addPc = static_cast<std::uint32_t>(lastSingleAdd);
            // The add takes the words of an instruction that jumps; it is the last one so far.
            Instr& add = in.compiled.code.change(addPc, Op::AddLoopBack);
            const Instr& loop = in.compiled.code[target];
            add.n = target;
            // "while i < n ... set i = i + step": the add's left operand is its target, so its y
            // can carry the condition's other operand, and the test needs nothing from the While.
            // (Operands of one body are equal exactly when they name the same slot.)
            if (add.x == add.y && loop.x == add.x && loop.y != add.x &&
                static_cast<Compare>(loop.aux) != Compare::Never) {
                add.aux = loop.aux;
                add.op =
                    static_cast<Compare>(loop.aux) == Compare::Less ? Op::CountLess : Op::CountLoop;
                add.y = loop.y;
                add.n = first; // straight back to the body; the loop's frame knows the While
                if (in.keepListing) {
                    in.compiled.codeSlots[lastSingleAdd].y = in.compiled.codeSlots[target].y;
                }
                return first;
            }
            add.op = Op::AddLoopBack;
            return first;
        }
        sourceLine = 0;
        if (terminator == Op::Jump && target < in.compiled.code.size() && target != overJump &&
            leavesByItself(in.compiled.code[target].op)) {
            // A block that ends by jumping to an instruction that never goes on to the next one
            // (the back edge of the loop holding an if chain, a return) ends with a copy of it:
            // one dispatch less per pass, and the same work and budget.
            std::uint32_t pc = in.compiled.code.appendCopy(target);
            if (in.compiled.code[pc].op == Op::ReturnFrame) {
                frameReturns.emplace_back(currentBody, pc); // a return of the same body
            }
            if (in.keepListing) {
                keepRefs(pc, in.compiled.codeSlots[target], in.compiled.codeLines[target]);
            }
            return first;
        }
        if (terminator == Op::Jump) {
            emitJump(target);
        } else {
            emit(terminator, {}, target);
        }
        return first;
    }

    void compileAssign(std::size_t line) {
        std::size_t tokens = program.lineSize(line);
        if (tokens < 2) {
            return;
        }
        if (structure.statement(static_cast<std::uint32_t>(line)) == Statement::SetCall) {
            std::uint32_t args = operandRun(line, 5);
            emitWithRun(Op::SetCall, {name(line, 1)}, name(line, 4),
                        {args, static_cast<std::uint32_t>(tokens - 5)});
            return;
        }
        std::uint32_t target = name(line, 1);
        // "var x 5" is shorter than an expression and stores 0, as does "set x".
        if (tokens < 4) {
            emit(Op::AssignCopy, {target, kFalseSlot});
            return;
        }
        compileExpression(line, 3, target);
    }

  public:
    /// Emits the operations that compute the expression tokens[start..] of a line into target.
    /// Partial results go to hidden slots, one per depth of the value stack, so each operation
    /// is one instruction and the evaluation needs no stack at run time.
    void compileExpression(std::size_t line, std::size_t start, std::uint32_t target) {
        // Scratch vectors of the compiler, reused: a large script has an expression on most lines.
        const std::vector<std::uint32_t>& order = reductionOrder(line, start);
        std::uint32_t zero = kFalseSlot;
        std::vector<std::uint32_t>& stack = valueStack;
        std::vector<Operation>& operations = pendingOperations;
        stack.clear();
        operations.clear();
        auto pop = [&] {
            if (stack.empty()) {
                return zero; // a reduction missing a value takes Number 0 in its place
            }
            std::uint32_t top = stack.back();
            stack.pop_back();
            return top;
        };
        for (std::uint32_t item : order) {
            if (item < kOperatorTag) {
                stack.push_back(item);
                continue;
            }
            std::uint32_t right = pop();
            std::uint32_t left = pop();
            std::uint32_t destination = temporary(stack.size());
            operations.push_back({binaryOp(static_cast<Operator>(item - kOperatorTag)),
                                  SlotRefs{destination, left, right}});
            stack.push_back(destination);
        }
        if (operations.empty()) {
            emit(Op::AssignCopy, {target, stack.empty() ? zero : stack.back()});
            return;
        }
        if (numberWord(target)) {
            // Into its partial result, then copied: see numberWords.
            std::uint32_t result = operations.back().refs.x;
            emitOperations(operations);
            emit(Op::AssignCopy, {target, result});
            return;
        }
        operations.back().refs.x = target; // the last operation leaves the result on top
        if (compileAppend(order, target)) {
            return;
        }
        emitOperations(operations);
        if (operations.size() == 1 && operations[0].op == Op::Add) {
            lastSingleAdd = in.compiled.code.size() - instructionWords(Op::Add);
        }
    }

  private:
    // An operation of an expression; productRight only for a MultiplyAdd whose product is the
    // sum's right operand.
    struct Operation {
        Op op;
        SlotRefs refs;
        bool productRight = false;
    };

    void emitOperations(std::vector<Operation>& operations) {
        fuseMultiplyAdds(operations);
        bool chained = false; // the operation before is a chain's first, so this is its next
        for (std::size_t m = 0; m < operations.size(); ++m) {
            const auto& [op, refs, productRight] = operations[m];
            if (op == Op::MultiplyAdd) {
                emit(op, refs, operandOf(refs.w), static_cast<char>(productRight));
                chained = false;
                continue;
            }
            chained = !chained && chainsOn(operations, m);
            if (chained) {
                emit(op == Op::Add ? Op::AddChain : Op::SubtractChain, refs);
                continue;
            }
            std::uint32_t pc = emit(op, refs);
            if (op == Op::Remainder) {
                setDivisor(pc, refs.z);
                if (in.compiled.code[pc].op == Op::RemainderByNumber &&
                    addsOn(operations, m)) {
                    in.compiled.code.change(pc, Op::RemainderChain);
                }
            }
        }
    }

    // "s + x % 7": a remainder into a partial result that the next operation, a plain Add,
    // takes as one of its operands. The Add stays in place for anything but integers.
    static bool addsOn(const std::vector<Operation>& operations, std::size_t m) {
        if (m + 1 >= operations.size() || operations[m + 1].op != Op::Add ||
            chainsOn(operations, m + 1)) {
            return false;
        }
        std::uint32_t partial = operations[m].refs.x;
        const SlotRefs& next = operations[m + 1].refs;
        return partial != kNoSlot && partial >= kTemporaryTag &&
               (next.y == partial) != (next.z == partial);
    }

    // "a - b + c": an Add or Subtract into a partial result that the next operation, an Add or
    // Subtract too, takes as its left operand and nothing else. The next one stays in place, for
    // anything but three integers; with them, the first does both and skips it. A chain is a
    // pair: "a + b + c + d" is a chain and the Add after it.
    static bool chainsOn(const std::vector<Operation>& operations, std::size_t m) {
        auto addOrSubtract = [](Op op) { return op == Op::Add || op == Op::Subtract; };
        if (m + 1 >= operations.size() || !addOrSubtract(operations[m].op) ||
            !addOrSubtract(operations[m + 1].op)) {
            return false;
        }
        const SlotRefs& first = operations[m].refs;
        const SlotRefs& next = operations[m + 1].refs;
        return first.x != kNoSlot && first.x >= kTemporaryTag && next.y == first.x &&
               next.z != first.x;
    }

    // Whether ref is a name whose own meaning is a Number: see Interpreter::numberWords.
    bool numberWord(std::uint32_t ref) const {
        return ref < in.numberWords.size() && in.numberWords[ref];
    }

    // A Multiply into a partial result that an Add then takes as one of its operands becomes one
    // MultiplyAdd in the Add's place: "s + x * y" and "a * b + c" take one instruction instead of
    // two. The operations between them compute the Add's right operand into deeper partial
    // results, which neither the product's factors nor the product are, and every operation is
    // free of side effects, so computing the product later changes nothing a script can see.
    void fuseMultiplyAdds(std::vector<Operation>& operations) {
        std::vector<std::size_t>& producer = producers; // by depth: the operation that wrote it
        producer.clear();
        bool fused = false;
        auto depthOf = [](std::uint32_t ref) { return ref - kTemporaryTag; };
        auto isTemporary = [](std::uint32_t ref) { return ref != kNoSlot && ref >= kTemporaryTag; };
        // The Multiply that wrote the partial result ref, if that is what ref is.
        auto product = [&](std::uint32_t ref) -> Operation* {
            if (!isTemporary(ref) || depthOf(ref) >= producer.size() ||
                producer[depthOf(ref)] == SIZE_MAX) {
                return nullptr;
            }
            auto& [op, refs, productRight] = operations[producer[depthOf(ref)]];
            // Factors that are partial results other than the product itself could be
            // overwritten before the Add.
            bool steady = !isTemporary(refs.z) && (!isTemporary(refs.y) || refs.y == refs.x);
            return op == Op::Multiply && steady ? &operations[producer[depthOf(ref)]] : nullptr;
        };
        for (std::size_t m = 0; m < operations.size(); ++m) {
            auto& [op, refs, productRight] = operations[m];
            if (op == Op::Add) {
                Operation* left = product(refs.y);
                Operation* right = left == nullptr ? product(refs.z) : nullptr;
                if (Operation* multiply = left != nullptr ? left : right) {
                    std::uint32_t addend = left != nullptr ? refs.z : refs.y;
                    refs = SlotRefs{refs.x, multiply->refs.y, multiply->refs.z, addend};
                    op = Op::MultiplyAdd;
                    productRight = right != nullptr;
                    multiply->op = Op::Halt; // taken out below
                    fused = true;
                }
            }
            if (isTemporary(refs.x)) {
                if (producer.size() <= depthOf(refs.x)) {
                    producer.resize(depthOf(refs.x) + 1, SIZE_MAX);
                }
                producer[depthOf(refs.x)] = m;
            }
        }
        if (fused) {
            std::erase_if(operations,
                          [](const Operation& operation) { return operation.op == Op::Halt; });
        }
    }

    // The entry in the interpreter's table of divisors for a remainder at pc: the precomputed
    // reciprocal of a number word that no statement writes (only a whole script tells), or one
    // that keeps the reciprocal of the last divisor met.
    void setDivisor(std::uint32_t pc, std::uint32_t slot) {
        bool constant = slot < kTemporaryTag && storage.storageOf(slot) == Storage::Constant &&
                        in.slots[slot].value.isNumber() && toInt32(in.slots[slot].value) != 0;
        if (constant) {
            // Every remainder by the same word shares its reciprocal.
            if (slot >= divisorOf.size()) {
                divisorOf.resize(std::max<std::size_t>(slot + 1, divisorOf.size() * 2), kNoSlot);
            }
            if (divisorOf[slot] == kNoSlot) {
                divisorOf[slot] = static_cast<std::uint32_t>(in.compiled.divisors.size());
                in.compiled.divisors.push_back(Divisor::of(toInt32(in.slots[slot].value)));
                in.compiled.divisorWords.push_back(slot);
            }
            // The entry stands in z: the word is read from its slot only when the dividend is
            // no number. The remainder is the last instruction so far.
            in.compiled.code.change(pc, Op::RemainderByNumber).z = divisorOf[slot];
            return;
        }
        in.compiled.divisors.push_back(Divisor{}); // the divisor 0: remainders of 0
        in.compiled.divisorWords.push_back(kNoSlot);
        in.compiled.code[pc].n = static_cast<std::uint32_t>(in.compiled.divisors.size() - 1);
    }

    // A partial result at the given depth of the value stack: a hidden slot that is always bound
    // and never saved or restored, or a register past the names of a frame.
    std::uint32_t temporary(std::size_t depth) {
        while (in.temporaries.size() <= depth) {
            in.temporaries.push_back(in.addSlot(Slot{Value(), 0}));
        }
        return kTemporaryTag + static_cast<std::uint32_t>(depth);
    }

    // For a listing: the slots and source line of the instruction at pc, the last so far.
    void keepRefs(std::uint32_t pc, SlotRefs refs, std::uint32_t line) {
        if (in.keepListing) {
            in.compiled.codeSlots.resize(pc);
            in.compiled.codeLines.resize(pc);
            in.compiled.codeSlots.push_back(refs);
            in.compiled.codeLines.push_back(line);
        }
    }

    void keepArmRefs(SlotRefs refs) {
        if (in.keepListing) {
            in.compiled.armSlots.resize(in.compiled.arms.size() - 1);
            in.compiled.armSlots.push_back(refs);
        }
    }

    void addToPool(std::uint32_t ref) {
        in.compiled.pool.push_back(ref);
        in.compiled.poolOperands.push_back(operandOf(ref));
    }

    // Operands and operators in reduction order: an operator waits on a stack until one of lower
    // or equal level arrives, so operators of one level group from the left and * / % bind
    // tighter than + -.
    const std::vector<std::uint32_t>& reductionOrder(std::size_t line, std::size_t start) {
        std::vector<std::uint32_t>& order = reduction;
        std::vector<Operator>& operators = operatorStack;
        order.clear();
        operators.clear();
        auto level = [](Operator op) { return operatorRow(op).level; };
        auto tag = [](Operator op) { return kOperatorTag + static_cast<std::uint32_t>(op); };
        for (std::size_t i = start; i < program.lineSize(line); ++i) {
            std::optional<Operator> op = findOperator(program.token(line, i));
            if (!op) {
                order.push_back(operand(line, i));
                continue;
            }
            while (!operators.empty() && level(operators.back()) >= level(*op)) {
                order.push_back(tag(operators.back()));
                operators.pop_back();
            }
            operators.push_back(*op);
        }
        while (!operators.empty()) {
            order.push_back(tag(operators.back()));
            operators.pop_back();
        }
        return order;
    }

    // "t + a + b * c ..." stored back into t, with t read by no piece: a text held in t can grow
    // in place. The pieces that are sums of their own are computed first, each into a hidden
    // slot that stays live until the end; then AssignAppend appends them all when t holds a
    // text, and otherwise the chain of additions that follows it computes t + a + ... as usual.
    // Every operation is free of side effects, so computing the pieces first changes nothing a
    // script can see. False, and nothing emitted, for any other expression.
    bool compileAppend(const std::vector<std::uint32_t>& order, std::uint32_t target) {
        constexpr std::uint32_t kAdd = kOperatorTag + static_cast<std::uint32_t>(Operator::Add);
        if (order.size() < 5 || order[0] != target) {
            return false;
        }
        // Each piece is a stretch of the order that leaves one value, followed by the addition
        // that joins it to the sum so far.
        std::vector<std::pair<std::size_t, std::size_t>> pieces; // [begin, end) in order
        std::size_t values = 0;                                  // on the stack above the sum
        std::size_t begin = 1;
        for (std::size_t k = 1; k < order.size(); ++k) {
            std::uint32_t item = order[k];
            if (item < kOperatorTag) {
                if (item == target) {
                    return false;
                }
                ++values;
            } else if (values == 1) {
                if (item != kAdd) {
                    return false;
                }
                pieces.emplace_back(begin, k);
                begin = k + 1;
                values = 0;
            } else if (values == 0) {
                return false; // would take the sum itself, or a value that is missing
            } else {
                --values;
            }
        }
        if (values != 0 || pieces.size() < 2) {
            return false;
        }
        std::vector<std::uint32_t> pieceSlots;
        std::size_t computed = 0; // pieces held in hidden slots so far, at depths 0, 1, ...
        for (auto [from, to] : pieces) {
            std::vector<std::uint32_t> stack;
            for (std::size_t k = from; k < to; ++k) {
                if (order[k] < kOperatorTag) {
                    stack.push_back(order[k]);
                    continue;
                }
                std::uint32_t right = stack.back();
                stack.pop_back();
                std::uint32_t left = stack.back();
                stack.pop_back();
                std::uint32_t destination = temporary(computed + stack.size());
                std::uint32_t pc = emit(binaryOp(static_cast<Operator>(order[k] - kOperatorTag)),
                                        {destination, left, right});
                if (in.compiled.code[pc].op == Op::Remainder) {
                    setDivisor(pc, right);
                }
                stack.push_back(destination);
            }
            pieceSlots.push_back(stack.back());
            if (to - from > 1) {
                ++computed;
            }
        }
        auto start = static_cast<std::uint32_t>(in.compiled.pool.size());
        for (std::uint32_t piece : pieceSlots) {
            addToPool(piece);
        }
        // One Add per piece follows: skipping run.count of them passes all of them.
        emitWithRun(Op::AssignAppend, {target}, 0,
                    {start, static_cast<std::uint32_t>(pieceSlots.size())});
        std::uint32_t sum = temporary(computed); // above every piece still to be added
        std::uint32_t left = target;
        for (std::size_t k = 0; k < pieceSlots.size(); ++k) {
            std::uint32_t destination = k + 1 == pieceSlots.size() ? target : sum;
            emit(Op::Add, {destination, left, pieceSlots[k]});
            left = destination;
        }
        return true;
    }

    std::size_t compileDef(std::size_t line, std::size_t unitEnd) {
        Block body = collectBlock(line, unitEnd);
        if (program.lineSize(line) < 2) {
            return body.next; // no name: the body is passed over and nothing is defined
        }
        // The parameters are operands of the function's own body.
        std::uint32_t caller = currentBody;
        std::uint32_t callee = whole ? storage.bodyAt(static_cast<std::uint32_t>(line)) : 0;
        enterBody(callee);
        FunctionDef def;
        def.params.start = static_cast<std::uint32_t>(in.compiled.pool.size());
        for (std::size_t i = 2; i < program.lineSize(line); ++i) {
            addToPool(name(line, i));
        }
        def.params.count = static_cast<std::uint32_t>(in.compiled.pool.size()) - def.params.start;
        def.paramsBoundOnce =
            std::all_of(in.compiled.pool.begin() + def.params.start, in.compiled.pool.end(),
                        [&](std::uint32_t slot) { return storage.isBoundOnce(slot); });
        auto index = static_cast<std::uint32_t>(in.compiled.functionDefs.size());
        in.compiled.functionDefs.push_back(std::move(def));
        queueBlock(body, Op::EndCall, 0, Patch::FunctionBody, index);
        defBodies.emplace_back(index, callee);
        defNames.push_back(name(line, 1));
        enterBody(caller);
        emitWithRun(Op::Def, {}, name(line, 1), {index, 0});
        return body.next;
    }

    std::size_t compileWhile(std::size_t line, std::size_t unitEnd) {
        Block body = collectBlock(line, unitEnd);
        Condition condition = in.compileCondition(program, line);
        std::uint32_t pc = emit(Op::While, {condition.left, condition.right}, 0,
                                static_cast<char>(condition.compare));
        queueBlock(body, Op::LoopBack, pc, Patch::InstrN, pc);
        return body.next;
    }

    // The first arm's condition and block sit in the If instruction itself; further arms are
    // instructions of their own in `arms` (condition in x aux y, block in n), ending with the
    // else block's (n is kNoBlock when there is none).
    std::size_t compileIf(std::size_t line, std::size_t unitEnd) {
        Condition first = in.compileCondition(program, line);
        Op op = first.compare == Compare::Less    ? Op::IfLess
                : first.compare == Compare::Equal ? Op::IfEqual
                                                  : Op::If;
        std::uint32_t pc = emit(op, {first.left, first.right}, 0, static_cast<char>(first.compare));
        in.compiled.code[pc].run = {0, 0};
        auto start = static_cast<std::uint32_t>(in.compiled.arms.size());
        bool hasElse = false;
        std::size_t next = structure.gatherChain(
            static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(unitEnd),
            [&](std::uint32_t at, const Block& block) {
                if (at == line) {
                    queueBlock(block, Op::Jump, pc + instructionWords(op), Patch::InstrN, pc);
                    return;
                }
                hasElse = structure.statement(at) == Statement::Else;
                auto arm = static_cast<std::uint32_t>(in.compiled.arms.size());
                if (hasElse) {
                    in.compiled.arms.emplace_back(Op::Jump);
                    keepArmRefs({});
                } else {
                    Condition condition = in.compileCondition(program, at);
                    Instr& armIf =
                        in.compiled.arms.emplace_back(Op::If, static_cast<char>(condition.compare));
                    armIf.x = operandOf(condition.left);
                    armIf.y = operandOf(condition.right);
                    keepArmRefs({condition.left, condition.right});
                }
                queueBlock(block, Op::Jump, pc + instructionWords(op), Patch::Arm, arm);
            });
        auto conditional =
            static_cast<std::uint32_t>(in.compiled.arms.size()) - start - (hasElse ? 1 : 0);
        if (conditional > 0 || hasElse) {
            if (!hasElse) {
                in.compiled.arms.emplace_back(Op::Jump, 0, kNoBlock);
                keepArmRefs({});
            }
            in.compiled.code[pc].run = {start, conditional + 1};
        }
        return next;
    }

    Interpreter& in;
    const Program& program;
    std::size_t lineCount;
    bool whole; // the program is a whole script: names may live in frames
    BlockStructure structure;
    ScriptStorage storage;
    std::uint32_t currentBody = 0;
    bool inLoop = false; // the unit being compiled is within a loop of its body
    std::vector<std::pair<std::uint32_t, std::uint32_t>> frameReturns; // (body, pc): ReturnFrame
    std::uint32_t continuesStatement = 0;     // instructions still to come of the current statement
    const BodyStorage* frameLayout = nullptr; // the current body's frame, if it has one
    std::vector<std::uint32_t> temporariesUsed; // by body: registers for partial results
    std::vector<std::pair<std::uint32_t, std::uint32_t>> defBodies; // (function def, body)
    std::vector<std::uint32_t> defNames; // beside defBodies: the name each def defines
    std::vector<char> writesAny; // by body of its own frame: an instruction may store a non-Number
    std::vector<std::pair<std::uint32_t, std::uint32_t>> setCalls; // (callee name, calling body)
    std::vector<char> numberBodies; // by body: its frame holds Numbers only, when it starts so
    bool missedOperand = false;     // an operand that the frame layout lacks
    std::vector<std::uint32_t> topRegisters;  // by slot: its register at the top level, or kNoSlot
    std::vector<std::uint32_t> reduction;     // scratch of reductionOrder
    std::vector<std::uint32_t> divisorOf;     // by slot: the divisor entry of a constant word
    std::vector<Operator> operatorStack;      // scratch of reductionOrder
    std::vector<std::uint32_t> valueStack;    // scratch of compileExpression
    std::vector<Operation> pendingOperations; // scratch of compileExpression
    std::vector<std::size_t> producers;       // scratch of fuseMultiplyAdds
    struct Marks {
        std::size_t code, arms, pool, functionDefs, divisors, images;
    };
    std::optional<Marks> marks;   // sizes of the compiled program before this one
    std::uint32_t sourceLine = 0; // of the line being compiled, for the listing
    std::vector<Pending> pending;
    std::uint32_t overJump = kNoPc;       // the jump over the blocks being compiled inline
    std::size_t lastSingleAdd = SIZE_MAX; // an Add that is a whole statement on its own
    Program* consumed;                    // the program, when its lines may go once compiled
    bool outermost = false;               // the next unit compiled is the program's own
    std::size_t releasedBefore = 0;       // lines before this one may be gone
};

Value Interpreter::evaluateExpression(const TokenLine& tokens, std::size_t start) {
    Program program;
    program.appendLine(tokens);
    if (program.empty() || start >= tokens.size()) {
        return Value();
    }
    if (expressionResult == kNoSlot) {
        expressionResult = addSlot(Slot{Value(), 0});
    }
    auto first = static_cast<std::uint32_t>(compiled.code.size());
    Compiler(*this, program).compileExpression(0, start, expressionResult);
    compiled.code.append(Instr(Op::Halt));
    currentBase = kSharedSlots;
    framePointer = slots.data();
    run<false>(first);
    return slots[expressionResult].value;
}

Condition Interpreter::compileCondition(const Program& program, std::size_t line) {
    Condition condition;
    if (program.lineSize(line) < 4) {
        return condition; // too short: always false, and no operand is read
    }
    condition.compare = findComparison(program.token(line, 2));
    condition.left = operandSlot(program.token(line, 1));
    condition.right = operandSlot(program.token(line, 3));
    return condition;
}

bool Interpreter::evaluateCondition(const TokenLine& line) {
    Program program;
    program.appendLine(line);
    if (program.empty()) {
        return false;
    }
    return testCondition(compileCondition(program, 0));
}

std::uint32_t Interpreter::compile(const Program& program, bool wholeScript,
                                   std::string* storageListing) {
    Compiler compiler(*this, program, wholeScript);
    std::uint32_t start = compiler.compileProgram();
    if (storageListing != nullptr) {
        *storageListing = compiler.storageListing();
    }
    return start;
}

std::uint32_t Interpreter::compileConsuming(Program& program) {
    return Compiler(*this, program, true, &program).compileProgram();
}

} // namespace marlun
