// The interpreter: variables and scopes, the statement loop and every statement.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "expr/arithmetic.h"
#include "interp/instructions.h"
#include "interp/run_state.h"
#include "reader/program.h"
#include "value/value.h"

namespace marlun {

/// How a run talks to its console and how far it may go.
struct RunOptions {
    /// Standard output is a terminal: output is flushed after every line and `clear` clears it.
    bool terminal = false;
    /// `wait` sleeps; when false, pauses are skipped (tests, fuzzing).
    bool pauses = true;
    /// Statements a run may execute before it stops; 0 means no limit. Each statement line that
    /// runs counts once, however many operations its expression takes, and so does each new test
    /// of a while's condition at the end of its body; a run never stops inside a statement.
    std::uint64_t statementBudget = 0;
    /// Longest text a script may make (a word, an input line, a join, a repetition); a longer one
    /// counts as running out of memory.
    std::size_t maxTextSize = SIZE_MAX / 4;
    /// When set and holding a value other than 0, the run stops at the next pass of a loop, call,
    /// `wait` or `input`. A signal handler or another thread may store to it.
    const std::atomic<int>* interrupt = nullptr;
    /// Room the stacks of active calls and loops may take, in bytes. A run whose calls nest so
    /// deep that they need more stops at its next call or loop pass: a recursion without an end
    /// then ends in a second or two instead of taking all of the machine's memory. The default
    /// holds a million calls of a function with a hundred names of its own many times over.
    std::size_t maxCallStack = std::size_t{1} << 30;
    /// Lets runScript keep names that no other function can see in registers of each call's own
    /// frame (found by one analysis of the whole script). False runs every name through its one
    /// shared slot; both give the same output, and tests compare them.
    bool frameRegisters = true;
    /// When set, `wait` hands its pause to this function instead of sleeping on the current
    /// thread (a host that must not block in the usual way, such as a browser's worker). It should
    /// return early once the interrupt flag is raised; the run then stops as after any pause.
    void (*sleep)(std::int32_t milliseconds) = nullptr;
};

/// How a run of `runScript` ended.
enum class RunStatus {
    Finished,
    BudgetSpent,
    OutOfMemory,
    Interrupted,  // the interrupt flag was raised
    OutputFailed, // the output stream's buffer refused bytes or threw: the rest is not run
    InternalError, // a check of the interpreter's own failed: the rest is not run; never expected
    CallsTooDeep,  // calls nested past options.maxCallStack: the rest is not run
};

/// Runs a whole script from memory, as the command line does but without the closing texts.
/// Running out of memory ends the run with OutOfMemory. No exception leaves it: the streams are
/// used through their buffers, so their exception masks play no part. Separate calls on separate
/// threads are independent.
RunStatus runScript(std::string_view source, std::istream& input, std::ostream& output,
                    const RunOptions& options = {});
/// Runs a script already split into tokens, as runScript does. The program is let go of once it
/// is compiled, before anything runs, so that a long run holds only its compiled form.
RunStatus runProgram(Program program, std::istream& input, std::ostream& output,
                     const RunOptions& options = {});

/// The single object of a run: it owns every variable, function and run flag. A program is
/// compiled once (statements, operands and block boundaries resolved) and then run on the
/// interpreter's own stack of frames, so nesting and recursion are bounded only by memory.
class Debugger;

class Interpreter {
  public:
    Interpreter(std::istream& input, std::ostream& output, RunOptions options = {});
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    /// The tokens of one source line.
    TokenLine tokenizeLine(std::string_view line) const;
    /// The token lines of a script; lines without tokens are dropped.
    Program tokenizeProgram(std::span<const std::string_view> lines) const;

    /// Runs a program to its end, to `exit` or `return` outside any loop or call, or until the
    /// statement budget is spent. Output may stay buffered until flushOutput.
    void execute(const Program& program);
    /// Runs a program that is a whole script: nothing is compiled into this interpreter after it
    /// and no variable is asked for by name, so, when options.frameRegisters allows, names that
    /// no statement elsewhere can observe live in frames of registers of each call's own.
    void executeScript(const Program& program);
    /// The same, and lets go of the program once it is compiled, before anything runs.
    void executeScript(Program&& program);

    /// The value of one token: a truth word, a variable, a number, or the token's own text.
    Value evaluateOperand(std::string_view token);
    /// The value of the infix expression formed by tokens[start..].
    Value evaluateExpression(const TokenLine& tokens, std::size_t start);
    /// The comparison on tokens 1 to 3 of a condition line.
    bool evaluateCondition(const TokenLine& line);
    /// 2 for "*", "/" and "%", 1 for "+" and "-", 0 for anything else.
    static int operatorPrecedence(std::string_view op) { return operatorLevel(op); }
    /// What operator op makes of two values.
    [[gnu::always_inline]] Value applyOperator(const Value& left, const Value& right,
                                               Operator op) const {
        return marlun::applyOperator(left, right, op, options.maxTextSize);
    }

    /// The value bound to name in the innermost scope that holds it, if any.
    std::optional<Value> lookupVariable(std::string_view name) const;
    /// Stores value under name: in the innermost scope holding it, else globals at top level,
    /// else the innermost call's scope.
    void assignVariable(std::string_view name, Value value);

    /// Compiles a program without running it and returns a listing of what it compiled to: one
    /// instruction per line with the source line it came from (an if shows all of its arms).
    /// With wholeScript, the program is compiled as executeScript would, and the listing begins
    /// with where each function keeps its names.
    std::string disassemble(const Program& program, bool wholeScript = false);

    /// Writes out everything printed so far; false once the output has failed.
    bool flushOutput();
    /// Whether the last execute stopped because the statement budget was spent.
    bool budgetSpent() const { return budgetExhausted; }
    /// Whether the last execute stopped because the interrupt flag was raised.
    bool interrupted() const { return stopped == Stop::Interrupt; }
    /// Whether output has failed: the run stopped, and what was printed after is lost.
    bool outputFailed() const { return stopped == Stop::OutputFailed; }
    /// Whether the last execute stopped because its calls nested past options.maxCallStack.
    bool callsTooDeep() const { return stopped == Stop::CallsTooDeep; }
    /// Lets the next execute run after one was stopped by the interrupt flag, as a prompt does
    /// after Ctrl-C (lowering the flag is the caller's), or by calls nested too deep. A stop
    /// because output failed stays.
    void clearInterrupt();

    /// A user function as defined now: its name and its parameters' names.
    struct FunctionSignature {
        std::string name;
        std::vector<std::string> params;
    };
    /// The variables bound at the top level, in the order their names first appeared. Meant for
    /// a prompt between runs, when no call is running.
    std::vector<std::string> globalNames() const;
    /// The functions defined so far, in the order their names first appeared.
    std::vector<FunctionSignature> definedFunctions() const;

    bool exitRequested = false;
    bool returnRequested = false;
    Value returnValue;

  private:
    friend class Compiler;
    friend class StorageAnalysis;
    friend class Debugger;

    // Why a run stopped before its end, other than a spent budget.
    enum class Stop : std::uint8_t { None, Interrupt, OutputFailed, CallsTooDeep };

    // Names and slots (interp/scopes.cpp, expr/operand.cpp).
    std::uint32_t internName(std::string_view name);
    std::uint32_t internNameInTable(std::string_view name);
    std::size_t findName(std::string_view name, std::size_t hash) const;
    std::uint32_t findSlot(std::string_view name) const;
    std::uint32_t operandSlot(std::string_view token);
    /// Adds a slot, with its (empty) entry in the function table, which is indexed by name slot.
    std::uint32_t addSlot(Slot slot) {
        if (slots.size() >= kMaxSlots) {
            throw std::length_error("more names than operands can address");
        }
        slots.push_back(std::move(slot));
        functions.emplace_back();
        return static_cast<std::uint32_t>(slots.size() - 1);
    }
    [[gnu::always_inline]] void assignSlot(Slot& slot, const Value& value);
    [[gnu::always_inline]] void assignSlot(Slot& slot, Value&& value);
    // The first binding of a slot in its scope, out of line: kept inline, the copy it makes was
    // built on the stack ahead of every assignment (measured: a third of an `at`).
    [[gnu::noinline]] void bindSlot(Slot& slot, const Value& value);
    [[gnu::noinline]] void bindSlot(Slot& slot, Value&& value);
    void assignSlot(std::uint32_t slot, Value value) { assignSlot(slots[slot], std::move(value)); }
    [[gnu::always_inline]] void assignNumber(Slot& slot, double number);
    [[gnu::always_inline]] void assignInteger(Slot& slot, std::int64_t number);
    // A number stored over a text, list or dictionary, out of line: inlined, the release keeps
    // the old tag alive in a register across every arithmetic handler (measured: one instruction
    // more per operation).
    [[gnu::noinline]] static void replaceHeld(Value& held, Value number) noexcept;
    /// Binds the unbound slot in the innermost scope (globals at top level); under a call the
    /// binding it hides is saved, and comes back when the call ends.
    [[gnu::always_inline]] void openBinding(Slot& slot);
    const Value& slotValue(std::uint32_t slot) const { return slots[slot].value; }

    // The slot an operand names in the frame at fp.
    [[gnu::always_inline]] static Slot& slotAt(Slot* fp, SlotOffset offset) {
        return *reinterpret_cast<Slot*>(reinterpret_cast<char*>(fp) + offset);
    }
    // The operand of a shared slot.
    static SlotOffset sharedOperand(std::uint32_t slot) {
        return static_cast<SlotOffset>(slot * sizeof(Slot));
    }
    // Operands are 32-bit byte offsets.
    static constexpr std::size_t kMaxSlots = (UINT32_MAX - 1) / sizeof(Slot);

    // Compilation (interp/compiler.cpp); returns the first instruction of the program.
    // With storageListing, also says where each body keeps its names.
    std::uint32_t compile(const Program& program, bool wholeScript = false,
                          std::string* storageListing = nullptr);
    // The same for a whole script that nothing reads again: its lines may go as they compile.
    std::uint32_t compileConsuming(Program& program);
    // Runs compiled code from start; a whole script's top level may have a frame of its own.
    // A debugger passes the statement loop it runs; a plain run never names that one, so a
    // program that has no debugger leaves it out.
    using Loop = void (Interpreter::*)(std::uint32_t);
    void runFrom(std::uint32_t start, const FunctionDef& topLevel, Loop loop = nullptr);
    Condition compileCondition(const Program& program, std::size_t line);

    // Evaluation (expr/).
    [[gnu::always_inline]] bool testCondition(const Slot* left, Compare compare, const Slot* right);
    // testCondition for an instruction whose comparison kCompare is fixed by its opcode (Less or
    // Equal), or read from compare when kCompare is Never.
    template <Compare kCompare>
    [[gnu::always_inline]] bool testConditionAs(const Slot* left, Compare compare,
                                                const Slot* right);
    bool testCondition(std::uint32_t left, Compare compare, std::uint32_t right) {
        return testCondition(&slots[left], compare, &slots[right]);
    }
    bool testCondition(const Condition& c) { return testCondition(c.left, c.compare, c.right); }
    void checkTextSize(std::size_t size) const { marlun::checkTextSize(size, options.maxTextSize); }

    // The statement loop and its handlers (interp/execute.cpp, interp/statements.cpp). Handlers
    // find their operands in the frame at fp; those that enter or leave a call set framePointer
    // to the frame the code they return to runs in. The loop starts on a cache line: where it
    // fell otherwise moved with changes anywhere in the program, and its speed with it (measured:
    // arith 6% slower from a 16-byte shift).
    // kDebugged: the instantiation a Debugger runs, which stops at the starts of statements.
    template <bool kCounted, bool kDebugged = false> [[gnu::aligned(64)]] void run(std::uint32_t pc);
    [[gnu::always_inline]] bool interruptRaised() const {
        return interrupt->load(std::memory_order_relaxed) != 0;
    }
    // Handlers that decide where the run goes on return the instruction to go on with.
    using Next = const Instr*;
    // Ends the run at the next dispatch: the Halt at instruction 0.
    [[gnu::cold, gnu::noinline]] Next stopRun(Stop why);
    template <Compare kCompare>
    [[gnu::always_inline]] Next runIf(const Instr& in, Slot* fp, const Instr* code);
    [[gnu::always_inline]] Next runWhile(const Instr& in, Slot* fp, const Instr* code);
    [[gnu::always_inline]] Next runLoopBack(std::uint32_t whilePc, Slot* fp, const Instr* code);
    [[gnu::noinline]] void addStep(const Instr& in, Slot* fp);
    template <Compare kCompare>
    [[gnu::always_inline]] Next runCountTest(const Instr& in, Slot* fp, const Instr* code);
    Next runCall(const Instr& in, Slot* fp);
    void bindParameters(const SlotOffset* args, const SlotOffset* params, std::uint32_t bound,
                        Slot* fp, bool oneStep);
    // Restores what the innermost call's scope hid, down to savedMark, and ends that scope.
    [[gnu::always_inline]] void endScope(std::size_t savedMark);
    // Makes room for a frame for def on the registers, its slots Numbers that may be written over.
    void openFrame(const FunctionDef& def);
    // Whether def runs in a frame of its own and that frame fits in the room made so far, in one
    // test: a frameSize of 0 wraps to the largest need, which no room meets.
    [[gnu::always_inline]] bool frameReady(const FunctionDef& def) const {
        return registersReady - registers.size() > static_cast<std::uint32_t>(def.frameSize - 1);
    }
    // Pushes a ready frame for def, its constants and literal registers set from the image.
    [[gnu::always_inline]] Slot* pushFrame(const FunctionDef& def);
    // Enters a call of def, whose frame is ready, from the instruction in.
    [[gnu::always_inline]] Slot* enterFrame(const Instr& in, const FunctionDef& def, Slot* caller);
    // Releases what a frame's slots hold from the first one given on, and pops it.
    [[gnu::always_inline]] void dropFrame(std::size_t base, std::size_t release);
    // Leaves the innermost call, which has a frame of its own.
    [[gnu::always_inline]] void leaveFrame(const Frame& frame);
    // The frame that code with the given base runs in.
    [[gnu::always_inline]] Slot* frameAt(std::uint32_t base) {
        return base == kSharedSlots ? slots.data() : registers.data() + base;
    }
    [[gnu::always_inline]] void leaveCall(const Frame& frame);
    // Ends the innermost call without a value; returns where the caller goes on.
    Next finishCall();
    Next runReturn(const Instr& in, Slot* fp);
    Next runExit();
    template <Operator kOp> [[gnu::always_inline]] void runBinary(const Instr& in, Slot* fp);
    [[gnu::noinline]] void runMixed(const Instr& in, Operator op, Slot* fp);
    // A RemainderByNumber whose dividend is no number.
    [[gnu::noinline]] void remainderOther(const Instr& in, Slot* fp);
    [[gnu::noinline]] void runMultiplyAdd(const Instr& in, Slot* fp);
    // Appends piece to the text target holds, where it lies; false, and nothing done, when target
    // is unbound or holds no text.
    bool appendToOwnText(Slot& target, const Value& piece);
    Next runAssignAppend(const Instr& in, Slot* fp);
    [[gnu::always_inline]] void runSetAt(const Instr& in, Slot* fp);
    // A text, a shared list, an index out of range or no container at all.
    [[gnu::noinline]] void setAtShared(const Instr& in, Value element, Slot* fp);
    [[gnu::always_inline]] void runLen(const Instr& in, Slot* fp);
    [[gnu::always_inline]] void runPush(const Instr& in, Slot* fp);
    [[gnu::noinline]] void pushOther(const Instr& in, Slot* fp);
    [[gnu::always_inline]] void runAt(const Instr& in, Slot* fp);
    [[gnu::noinline]] void atOther(const Instr& in, Slot* fp);
    void runDictSet(const Instr& in, Slot* fp);
    void runDictGet(const Instr& in, Slot* fp);
    void runPrint(const Instr& in, Slot* fp);
    Next runInput(const Instr& in, Slot* fp);
    void runClear();
    Next runWait(const Instr& in, Slot* fp);
    void writeOutput(std::string_view text);
    // Reads one line from input into line; false at the end of input or when interrupted.
    bool readLine(std::string& line);

    std::istream& input;
    std::ostream& output;
    RunOptions options;

    std::vector<std::string> slotNames; // by slot: the name, empty for hidden slots
    // By slot: whether the name's own meaning is a Number ("5", "nan"), the only unbound slots
    // that hold a Number. Statements that store numbers through assignInteger and assignNumber
    // never target them directly, so those take a slot holding a Number to be bound.
    std::vector<bool> numberWords;
    std::vector<std::uint32_t> namedSlots; // the slots that have names
    std::vector<std::uint32_t> nameTable;  // open-addressed: slot ids by name, or kNoSlot
    // Names of up to 8 bytes met lately, by a plain hash of their bytes: a script names the same
    // few variables and numbers over and over, and a hit skips the keyed hash of the table. A
    // miss costs only the table's own lookup, so names chosen to collide slow nothing down.
    struct RecentName {
        std::uint64_t bytes = 0;
        std::uint32_t length = 0;
        std::uint32_t id = kNoSlot;
    };
    static constexpr int kRecentNameBits = 10;
    std::vector<RecentName> recentNames; // empty until the first name
    std::vector<Slot> slots;
    std::int64_t callDepth = 0;
    StackLimit stackLimit; // shared by saved, frames and registers, so declared before them
    Stack<SavedBinding> saved;
    Stack<Frame> frames;
    std::vector<FunctionDef> functions; // by name slot: the definition in force, if any

    CompiledProgram compiled;
    bool keepListing = false; // compiling for a listing: keep the slots and lines of each operand
    Stack<Slot> registers;    // the frames of calls that keep their names to themselves
    std::size_t registersReady = 0; // registers from size() up to this hold Numbers, depth 0
    Slot* framePointer = nullptr;   // the frame of the code a call handler returns to
    std::uint32_t currentBase = kSharedSlots; // and where that frame begins

    std::vector<std::uint32_t> temporaries;   // hidden slots for partial results, by stack depth
    std::uint32_t expressionResult = kNoSlot; // hidden slot for evaluateExpression
    TextBuffer scratchLeft;
    TextBuffer scratchRight;
    std::string outBuffer;
    std::uint64_t budgetLeft = 0;
    bool budgetExhausted = false;
    Stop stopped = Stop::None;
    const std::atomic<int>* interrupt; // options.interrupt, or a flag that is never raised
    const std::atomic<int>* givenInterrupt; // the same, while calls nesting too deep replace it
    // Set while a Debugger runs this interpreter (interp/debugger.cpp).
    Debugger* debugger = nullptr;
    bool debugging = false; // compiling for a debugger: loops keep their tests, lines are kept
};

} // namespace marlun
