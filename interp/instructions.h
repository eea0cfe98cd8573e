// The compiled form of a program: its instructions, if-chain arms, pool of slot indices, function
// definitions and constants. Operands are resolved to slots when a program is compiled.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "expr/arithmetic.h"
#include "interp/run_state.h"
#include "reader/operators.h"

namespace marlun {

/// The words of an opcode row's facts.
namespace OpLeaves {
inline constexpr bool Leaves = true;
inline constexpr bool GoesOn = false;
} // namespace OpLeaves
namespace OpNumbers {
inline constexpr bool Numbers = true;
inline constexpr bool Mixes = false;
} // namespace OpNumbers

/// Marks a place no run can reach, such as the end of a switch over every opcode.
[[noreturn]] inline void unreachable() {
#if defined(__GNUC__)
    __builtin_unreachable();
#elif defined(_MSC_VER)
    __assume(false);
#endif
}

/// Every instruction, in one list that generates the Op enum, the statement loop's dispatch table,
/// and every fact the compiler, the code layout and the listing need about an operation, so that
/// none of them can drift or be forgotten. Operands are slots x, y, z; n is a pc or an index; run
/// is a stretch of `pool`.
///
/// X(Name, words, leaves, numbers, listing):
/// - words: the 4-byte words the instruction takes (see Instr): up to the last field it reads.
///   Everything that jumps or calls reads n; a loop's frame and a call's return go on at the
///   instruction after the While, Call or SetCall, one whole Instr further.
/// - leaves: Leaves when it always goes on somewhere other than the instruction after it,
///   wherever it stands (its targets are in its own fields); GoesOn otherwise.
/// - numbers: Numbers when, run in a frame that holds only Numbers, it leaves it so; Mixes when
///   it may store anything else. A SetCall stores what its callee returns, which the compiler
///   settles from the callee; a Call stores nothing.
/// - listing: how the listing shows its operands: {x} {y} {z} a slot, {op} the operator's word,
///   {run} a stretch of the pool, {count} its size, {name} the function named by n, {def} a
///   definition, {cond} the condition x aux y, {n} and {to} the instructions at n and at x,
///   {arms} an if chain's other arms, {sum} a multiply-add's product and addend in order.
///
/// An expression is a run of binary operations, one opcode per operator of the operator table, in
/// its order and first: x = destination (the target, or a hidden temporary for a partial result),
/// y = left operand, z = right operand; Remainder's n is its entry in the table of divisors, which
/// holds the reciprocal of the last divisor met.
#define MARLUN_OPCODES(X)                                                                           \
    X(Add, 4, GoesOn, Numbers, "{x} = {y} {op} {z}")                                               \
    X(Subtract, 4, GoesOn, Numbers, "{x} = {y} {op} {z}")                                          \
    X(Multiply, 4, GoesOn, Numbers, "{x} = {y} {op} {z}")                                          \
    X(Divide, 4, GoesOn, Numbers, "{x} = {y} {op} {z}")                                            \
    X(Remainder, 6, GoesOn, Numbers, "{x} = {y} {op} {z} (reciprocal of the last divisor)")        \
    /* x = y % a number word no statement writes: z = its divisor entry */                         \
    X(RemainderByNumber, 4, GoesOn, Numbers, "{x} = {y} % {z} (reciprocal)")                       \
    /* var/set with one operand: x = target, y = operand */                                        \
    X(AssignCopy, 3, GoesOn, Numbers, "{x} = {y}")                                                 \
    /* set t = t + p + ...: x = t, run = the pieces p; when t holds a text, appends them in place  \
       and skips the run.count operations that follow */                                          \
    X(AssignAppend, 5, GoesOn, Numbers, "{x} += {run} when a text, skipping {count}")              \
    /* set t = call f args: x = t, n = the name f, run = the argument slots */                     \
    X(SetCall, 6, GoesOn, Mixes, "{x} = {name}{run}")                                              \
    /* call f args: n = the name f, run = the argument slots */                                    \
    X(Call, 6, GoesOn, Numbers, "{name}{run}")                                                     \
    /* n = the function's name, run.start = its index in functionDefs */                           \
    X(Def, 6, GoesOn, Numbers, "{def}")                                                            \
    X(Return, 2, Leaves, Numbers, "{x}") /* x = the operand, or none */                            \
    /* a Return in a body with a frame of its own, outside every loop of it */                     \
    X(ReturnFrame, 2, Leaves, Numbers, "{x}")                                                      \
    X(SetAt, 4, GoesOn, Mixes, "{x} {y} {z}") /* x = index, y = container, z = element */          \
    X(Len, 3, GoesOn, Numbers, "{x} = {y}")   /* x = target, y = operand */                        \
    X(List, 2, GoesOn, Mixes, "{x}")          /* x = target */                                     \
    X(Push, 3, GoesOn, Mixes, "{x} {y}")      /* x = container, y = element */                     \
    X(At, 4, GoesOn, Mixes, "{x} {y} {z}")    /* x = index, y = container, z = target */           \
    X(Dict, 2, GoesOn, Mixes, "{x}")          /* x = target */                                     \
    X(DictSet, 4, GoesOn, Mixes, "{x} {y} {z}") /* x = container, y = key, z = entry value */      \
    X(DictGet, 4, GoesOn, Mixes, "{x} {y} {z}") /* x = target, y = container, z = key */           \
    X(Print, 2, GoesOn, Numbers, "{x}")         /* x = operand */                                  \
    X(Input, 2, GoesOn, Mixes, "{x}")           /* x = target */                                   \
    X(Clear, 1, GoesOn, Numbers, "")                                                               \
    X(Wait, 2, GoesOn, Numbers, "{x}") /* x = operand */                                           \
    X(Exit, 1, Leaves, Numbers, "")                                                                \
    /* x aux y = the condition (left, Compare, right), n = the body */                             \
    X(While, 6, GoesOn, Numbers, "{cond} body {n}")                                                \
    /* x aux y = the first condition, n = its block; run: more arms in `arms` */                   \
    X(If, 6, GoesOn, Numbers, "{cond} then {n}{arms}")                                             \
    X(IfLess, 6, GoesOn, Numbers, "{cond} then {n}{arms}")  /* If whose first condition is x < y */ \
    X(IfEqual, 6, GoesOn, Numbers, "{cond} then {n}{arms}") /* If whose first is x == y */         \
    /* x = where to go on (an else arm in `arms` has its block in n) */                            \
    X(Jump, 2, Leaves, Numbers, "{to}")                                                            \
    X(LoopBack, 6, Leaves, Numbers, "{n}") /* n = the While instruction (ends a loop body) */      \
    /* an Add (x, y, z) that ends a loop body, then LoopBack to n */                               \
    X(AddLoopBack, 6, Leaves, Numbers, "{x} = {y} + {z}; loop back to {n}")                        \
    /* x = x + z ending a loop body, then x aux y decides: back to the body at n */                \
    X(CountLoop, 6, Leaves, Numbers, "{x} += {z}; back to {n} while {cond}")                       \
    X(CountLess, 6, Leaves, Numbers, "{x} += {z}; back to {n} while {cond}") /* test x < y */      \
    X(EndCall, 1, Leaves, Numbers, "") /* ends a function body */                                  \
    /* x = y * z + w, w the operand at n; aux 1: x = w + y * z (texts keep their order) */         \
    X(MultiplyAdd, 6, GoesOn, Numbers, "{x} = {sum}")                                              \
    /* an Add into a partial result that the next instruction, an Add or Subtract, takes as its    \
       left operand: three integers take both in one step */                                      \
    X(AddChain, 4, GoesOn, Numbers, "{x} = {y} + {z} (and the next, with integers)")               \
    /* the same with a Subtract first */                                                           \
    X(SubtractChain, 4, GoesOn, Numbers, "{x} = {y} - {z} (and the next, with integers)")          \
    /* a RemainderByNumber into a partial result that the next instruction, an Add, takes as one   \
       of its operands: with integers both in one step */                                          \
    X(RemainderChain, 4, GoesOn, Numbers,                                                          \
      "{x} = {y} % {z} (reciprocal; and the next, with integers)")                                 \
    X(Halt, 1, Leaves, Numbers, "") /* ends the top-level program */

enum class Op : std::uint8_t {
#define MARLUN_OPCODE_ENUM(name, ...) name,
    MARLUN_OPCODES(MARLUN_OPCODE_ENUM)
#undef MARLUN_OPCODE_ENUM
};

inline constexpr std::string_view kOpNames[] = {
#define MARLUN_OPCODE_NAME(name, ...) #name,
    MARLUN_OPCODES(MARLUN_OPCODE_NAME)
#undef MARLUN_OPCODE_NAME
};

/// The facts of one opcode's row (see MARLUN_OPCODES). The listing format is held in the row
/// itself rather than pointed at, so that the table needs no relocation when the program starts.
struct OpFacts {
    std::uint8_t words;
    bool leaves;
    bool keepsNumbers;
    char listing[61]; // ends with a null byte
};

inline constexpr OpFacts kOpFacts[] = {
#define MARLUN_OPCODE_FACTS(name, words, leaves, numbers, listing)                                 \
    {words, OpLeaves::leaves, OpNumbers::numbers, listing},
    MARLUN_OPCODES(MARLUN_OPCODE_FACTS)
#undef MARLUN_OPCODE_FACTS
};

inline constexpr std::size_t kOpCount = sizeof kOpNames / sizeof kOpNames[0];
static_assert(sizeof kOpFacts / sizeof kOpFacts[0] == kOpCount);

inline constexpr std::size_t kOperatorCount = sizeof kOperators / sizeof kOperators[0];

/// Whether an instruction is the binary operation of an operator.
constexpr bool isBinary(Op op) {
    return static_cast<std::size_t>(op) < kOperatorCount;
}

/// The operator of a binary operation, and the operation of an operator.
constexpr Operator binaryOperator(Op op) {
    return static_cast<Operator>(op);
}
constexpr Op binaryOp(Operator op) {
    return static_cast<Op>(op);
}
// The binary operations come first, in the operator table's order.
#define MARLUN_OPERATOR_OPCODE(name, ...)                                                          \
    static_assert(binaryOp(Operator::name) == Op::name && isBinary(Op::name));
MARLUN_OPERATORS(MARLUN_OPERATOR_OPCODE)
#undef MARLUN_OPERATOR_OPCODE

/// The facts of an opcode's row.
constexpr const OpFacts& opFacts(Op op) {
    return kOpFacts[static_cast<std::size_t>(op)];
}
/// Whether an instruction always goes on somewhere other than the one after it.
constexpr bool leavesByItself(Op op) {
    return opFacts(op).leaves;
}
/// Whether an instruction, run in a frame that holds only Numbers, leaves it so.
constexpr bool keepsNumbers(Op op) {
    return opFacts(op).keepsNumbers;
}

inline constexpr std::uint32_t kNoSlot = UINT32_MAX;
/// The slots of the operands "false" and "true", the first two of every interpreter.
inline constexpr std::uint32_t kFalseSlot = 0;
inline constexpr std::uint32_t kTrueSlot = 1;
inline constexpr std::uint32_t kNoBlock = UINT32_MAX;
/// An index of functionDefs that names no definition.
inline constexpr std::uint32_t kNoDef = UINT32_MAX;
/// A pc that names no instruction.
inline constexpr std::uint32_t kNoPc = UINT32_MAX;
/// Slot references from this on name partial results by their depth on the value stack: a
/// hidden shared slot each, or registers past a frame's names.
inline constexpr std::uint32_t kTemporaryTag = 0x80000000u;
/// The body of a name no def has defined; no body starts at the first instruction, a Halt.
inline constexpr std::uint32_t kNoBody = 0;

/// An operand: the byte offset of its slot from the base of the frame the code runs in, the
/// shared slots of all names or a call's own frame of registers. Offsets stay valid however the
/// slots move, so compiled code never needs relinking.
using SlotOffset = std::uint32_t;
/// An operand field that names nothing (a return without a value, a call without a target).
inline constexpr SlotOffset kNoOperand = UINT32_MAX;

/// A stretch of the interpreter's pool of operands (call arguments and parameters, appended
/// pieces); Def keeps its function's index in start.
struct PoolRun {
    std::uint32_t start;
    std::uint32_t count;
};

/// One compiled statement, or one operation of an expression. Instructions lie back to back in
/// the code, each taking only the 4-byte words up to the last field its operation reads
/// (instructionWords): a `print x` takes 8 bytes, an operation 16, an if 24. Fields are in the
/// order operations need them, so that a short instruction is a prefix of the whole; a field
/// past an instruction's words belongs to the next one and is never read.
struct Instr {
    explicit Instr(Op operation, char extraByte = 0, std::uint32_t number = 0)
        : op(operation), aux(extraByte), n(number) {}

    Op op;
    char aux = 0;
    std::uint8_t cost = 1; // budget the instruction takes in a counted run
    SlotOffset x = kNoOperand;
    SlotOffset y = kNoOperand;
    union {
        SlotOffset z = kNoOperand;
        PoolRun run;
    };
    std::uint32_t n = 0;
};
static_assert(sizeof(Instr) == 24 && alignof(Instr) == 4);

/// The 4-byte words an instruction of this operation takes (see Instr).
constexpr std::uint32_t instructionWords(Op op) {
    return opFacts(op).words;
}
static_assert(instructionWords(Op::While) * 4 == sizeof(Instr) &&
              instructionWords(Op::Call) * 4 == sizeof(Instr) &&
              instructionWords(Op::SetCall) * 4 == sizeof(Instr) &&
              instructionWords(Op::If) * 4 == sizeof(Instr));

/// The instruction after `in`.
template <Op kOp> inline const Instr* nextInstr(const Instr* in) {
    return reinterpret_cast<const Instr*>(reinterpret_cast<const std::uint32_t*>(in) +
                                          instructionWords(kOp));
}
inline const Instr* nextInstr(const Instr* in) {
    return reinterpret_cast<const Instr*>(reinterpret_cast<const std::uint32_t*>(in) +
                                          instructionWords(in->op));
}
/// The instruction `pc` words into the code at `code`.
inline const Instr* instrAt(const Instr* code, std::uint32_t pc) {
    return reinterpret_cast<const Instr*>(reinterpret_cast<const std::uint32_t*>(code) + pc);
}

/// The instructions of a program, back to back; a pc is a word index.
class InstrCode {
  public:
    std::uint32_t size() const { return static_cast<std::uint32_t>(words.size()); }
    std::size_t capacity() const { return words.capacity(); }
    void reserve(std::size_t count) { words.reserve(count); }
    /// Takes back every instruction from pc on.
    void truncate(std::uint32_t pc) { words.resize(pc); }
    const Instr* data() const { return reinterpret_cast<const Instr*>(words.data()); }
    /// The instruction at pc; only the fields within its words may be read or written.
    Instr& operator[](std::uint32_t pc) { return *reinterpret_cast<Instr*>(words.data() + pc); }
    const Instr& operator[](std::uint32_t pc) const { return *instrAt(data(), pc); }
    /// Appends the words of `in`'s operation; its pc.
    std::uint32_t append(const Instr& in) {
        auto pc = size();
        std::uint32_t count = instructionWords(in.op);
        words.resize(pc + count);
        std::memcpy(words.data() + pc, &in, count * sizeof(std::uint32_t));
        return pc;
    }
    /// Appends a copy of the instruction at pc; its pc.
    std::uint32_t appendCopy(std::uint32_t pc) {
        auto copy = size();
        std::uint32_t count = instructionWords((*this)[pc].op);
        words.resize(copy + count);
        std::copy_n(words.begin() + pc, count, words.begin() + copy);
        return copy;
    }
    /// Makes the last instruction, at pc, one of operation op, which may take more or fewer words;
    /// whatever follows pc goes.
    Instr& change(std::uint32_t pc, Op op) {
        words.resize(pc + instructionWords(op));
        Instr& in = (*this)[pc];
        in.op = op;
        return in;
    }

  private:
    std::vector<std::uint32_t> words;
};

/// The slot indices behind an instruction's x, y and z (kNoSlot where unused): the names the
/// listing shows and the budget's count of statements reads.
struct SlotRefs {
    std::uint32_t x = kNoSlot;
    std::uint32_t y = kNoSlot;
    std::uint32_t z = kNoSlot;
    std::uint32_t w = kNoSlot; // MultiplyAdd's addend
};

struct Condition {
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    Compare compare = Compare::Never;
};

/// A user function: its parameters, a stretch of the pool, and the first instruction of its
/// body. A body whose names no other function can see runs in a frame of registers of its own.
struct FunctionDef {
    PoolRun params{0, 0};
    std::uint32_t body = kNoBody; // kNoBody: no function defined
    std::uint32_t frameSize = 0;  // 0: the body runs on the shared slots
    // A frame is `imageSize` slots copied from `images` at image on (constants, then literal
    // registers), then the other registers (the parameters first), then partial results. When it
    // ends, the slots from releaseFrom on let go of what they hold: past the constants, unless
    // the image holds texts, whose counts a copy raises.
    std::uint32_t imageSize = 0;
    std::uint32_t releaseFrom = 0;
    // Where to begin letting go when every argument is a Number: past the whole frame (nothing
    // to let go of) for a body that keeps a frame of Numbers so to its end, else releaseFrom.
    std::uint32_t numbersRelease = 0;
    std::uint32_t image = 0;
    bool countedImage = false;
    // On the shared slots: every parameter (if any) is bound once for the whole run, so a call
    // stores the arguments without hiding anything.
    bool paramsBoundOnce = false;
};

/// Everything compiling a script produces, apart from the slots its names and words resolve to.
/// Programs compiled one after another (the prompt, evaluateExpression) append to it.
struct CompiledProgram {
    InstrCode code;
    // Kept only for listings, beside code and arms: the slot indices their operands name and the
    // source line each instruction came from (0 for none).
    std::vector<SlotRefs> codeSlots;
    std::vector<std::uint32_t> codeLines;
    std::vector<Instr> arms; // the elif and else arms of if chains
    std::vector<SlotRefs> armSlots;
    std::vector<std::uint32_t> pool;      // slot indices of call arguments, parameters, pieces
    std::vector<SlotOffset> poolOperands; // beside pool: the operands the statement loop reads
    std::vector<FunctionDef> functionDefs;
    std::vector<Divisor> divisors; // reciprocals of remainders' number-word divisors; 0 unused
    std::vector<std::uint32_t> divisorWords; // beside divisors: the slot of a number word, if any
    std::vector<Slot> images; // what frames of registers start as, one stretch per body
    FunctionDef topLevel;     // the frame of the last whole script's top level, if any
};

} // namespace marlun
