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

/// Every instruction, in one list that generates the Op enum, the statement loop's dispatch table
/// and the names the disassembler prints, so that their order cannot drift. Operands are slots x,
/// y, z; n is a pc or an index; run is a stretch of `pool`.
///
/// An expression is a run of binary operations, one opcode per operator of the operator table, in
/// its order and first: x = destination (the target, or a hidden temporary for a partial result),
/// y = left operand, z = right operand; Remainder's n is its entry in the table of divisors, which
/// holds the reciprocal of the last divisor met. Every X is called with the opcode's name first.
#define MARLUN_OPCODES(X)                                                                           \
    MARLUN_OPERATORS(X)                                                                             \
    X(RemainderByNumber) /* x = y % a number word no statement writes: z = its divisor entry */     \
    X(AssignCopy)        /* var/set with one operand: x = target, y = operand */                    \
    X(AssignAppend)      /* set t = t + p + ...: x = t, run = the pieces p; when t holds a text,    \
                            appends them in place and skips the run.count operations that follow */ \
    X(SetCall) /* set t = call f args: x = t, n = the name f, run = the argument slots */           \
    X(Call)    /* call f args: n = the name f, run = the argument slots */                          \
    X(Def)     /* n = the function's name, run.start = its index in functionDefs */                 \
    X(Return)  /* x = the operand, or none */                                                       \
    X(ReturnFrame) /* a Return in a body with a frame of its own, outside every loop of it */       \
    X(SetAt)   /* x = index, y = container, z = element */                                          \
    X(Len)     /* x = target, y = operand */                                                        \
    X(List)    /* x = target */                                                                     \
    X(Push)    /* x = container, y = element */                                                     \
    X(At)      /* x = index, y = container, z = target */                                           \
    X(Dict)    /* x = target */                                                                     \
    X(DictSet) /* x = container, y = key, z = entry value */                                        \
    X(DictGet) /* x = target, y = container, z = key */                                             \
    X(Print)   /* x = operand */                                                                    \
    X(Input)   /* x = target */                                                                     \
    X(Clear)                                                                                        \
    X(Wait) /* x = operand */                                                                       \
    X(Exit)                                                                                         \
    X(While)       /* x aux y = the condition (left, Compare, right), n = the body */               \
    X(If)          /* x aux y = the first condition, n = its block; run: more arms in `arms` */     \
    X(IfLess)      /* If whose first condition is x < y */                                          \
    X(IfEqual)     /* If whose first condition is x == y */                                         \
    X(Jump)        /* x = where to go on (an else arm in `arms` has its block in n) */              \
    X(LoopBack)    /* n = the While instruction (ends a loop body) */                               \
    X(AddLoopBack) /* an Add (x, y, z) that ends a loop body, then LoopBack to n */                 \
    X(CountLoop)   /* x = x + z ending a loop body, then x aux y decides: back to the body at n */  \
    X(CountLess)   /* CountLoop whose test is x < y */                                              \
    X(EndCall)     /* ends a function body */                                                       \
    X(MultiplyAdd) /* x = y * z + w, w the operand at n; aux 1: x = w + y * z (texts keep their     \
                      order) */                                                                     \
    X(AddChain)    /* an Add into a partial result that the next instruction, an Add or Subtract,   \
                      takes as its left operand: three integers take both in one step */            \
    X(SubtractChain) /* the same with a Subtract first */                                           \
    X(RemainderChain) /* a RemainderByNumber into a partial result that the next instruction, an     \
                         Add, takes as one of its operands: with integers both in one step */       \
    X(Halt)        /* ends the top-level program */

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

inline constexpr std::size_t kOpCount = sizeof kOpNames / sizeof kOpNames[0];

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

inline constexpr std::uint32_t kNoSlot = UINT32_MAX;
/// The slots of the operands "false" and "true", the first two of every interpreter.
inline constexpr std::uint32_t kFalseSlot = 0;
inline constexpr std::uint32_t kTrueSlot = 1;
inline constexpr std::uint32_t kNoBlock = UINT32_MAX;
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
    switch (op) {
    case Op::Clear:
    case Op::Exit:
    case Op::EndCall:
    case Op::Halt:
        return 1;
    case Op::Print:
    case Op::Input:
    case Op::List:
    case Op::Dict:
    case Op::Wait:
    case Op::Return:
    case Op::ReturnFrame:
    case Op::Jump:
        return 2; // x
    case Op::AssignCopy:
    case Op::Len:
    case Op::Push:
        return 3; // x y
    case Op::SetAt:
    case Op::At:
    case Op::DictSet:
    case Op::DictGet:
    case Op::RemainderByNumber:
    case Op::AddChain:
    case Op::SubtractChain:
    case Op::RemainderChain:
        return 4; // x y z (a remainder by a number word: its divisor entry in z)
    case Op::AssignAppend:
        return 5; // x run
    default:
        // A binary operation reads x y z, a remainder its n as well; everything that jumps or
        // calls reads n. A loop's frame and a call's return go on at the instruction after the
        // While, Call or SetCall, one whole Instr further.
        return isBinary(op) && op != Op::Remainder ? 4 : 6;
    }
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
