// The compiled form of a program: one instruction per statement line, operands resolved to slots.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "reader/operators.h"
#include "value/value.h"

namespace marlun {

/// Every instruction, in one list that generates the Op enum, the statement loop's dispatch table
/// and the names the disassembler prints, so that their order cannot drift. Operands are slots x,
/// y, z; n is a pc or an index; run is a stretch of `pool`.
///
/// An expression is a run of binary operations (Add to Remainder): x = destination (the target,
/// or a hidden temporary for a partial result), y = left operand, z = right operand; Remainder's n
/// is its divisor's precomputed reciprocal, or 0.
#define MARLUN_OPCODES(X)                                                                          \
    X(Add)                                                                                         \
    X(Subtract)                                                                                    \
    X(Multiply)                                                                                    \
    X(Divide)                                                                                      \
    X(Remainder)                                                                                   \
    X(AssignCopy)   /* var/set with one operand: x = target, y = operand */                        \
    X(AssignAppend) /* set t = t + p + ...: x = t, run = the pieces p; when t holds a text,        \
                       appends them in place and skips the run.count operations that follow */     \
    X(SetCall)      /* set t = call f args: x = t, n = the name f, run = the argument slots */     \
    X(Call)         /* call f args: n = the name f, run = the argument slots */                    \
    X(Def)          /* n = the function's name, run.start = its index in functionDefs */           \
    X(Return)       /* x = the operand, or none */                                                 \
    X(SetAt)        /* x = index, y = container, z = element */                                    \
    X(Len)          /* x = target, y = operand */                                                  \
    X(List)         /* x = target */                                                               \
    X(Push)         /* x = container, y = element */                                               \
    X(At)           /* x = index, y = container, z = target */                                     \
    X(Dict)         /* x = target */                                                               \
    X(DictSet)      /* x = container, y = key, z = entry value */                                  \
    X(DictGet)      /* x = target, y = container, z = key */                                       \
    X(Print)        /* x = operand */                                                              \
    X(Input)        /* x = target */                                                               \
    X(Clear)                                                                                       \
    X(Wait) /* x = operand */                                                                      \
    X(Exit)                                                                                        \
    X(While)       /* x aux y = the condition (left, Compare, right), n = the body */              \
    X(If)          /* x aux y = the first condition, n = its block; run: more arms in `arms` */    \
    X(Jump)        /* n = where to go on */                                                        \
    X(LoopBack)    /* n = the While instruction (ends a loop body) */                              \
    X(AddLoopBack) /* an Add (x, y, z) that ends a loop body, then LoopBack to n */                \
    X(EndCall)     /* ends a function body */                                                      \
    X(Halt)        /* ends the top-level program */

enum class Op : std::uint8_t {
#define MARLUN_OPCODE_ENUM(name) name,
    MARLUN_OPCODES(MARLUN_OPCODE_ENUM)
#undef MARLUN_OPCODE_ENUM
};

inline constexpr std::string_view kOpNames[] = {
#define MARLUN_OPCODE_NAME(name) #name,
    MARLUN_OPCODES(MARLUN_OPCODE_NAME)
#undef MARLUN_OPCODE_NAME
};

inline constexpr std::size_t kOpCount = sizeof kOpNames / sizeof kOpNames[0];

inline constexpr std::uint32_t kNoSlot = UINT32_MAX;
/// The slots of the operands "false" and "true", the first two of every interpreter.
inline constexpr std::uint32_t kFalseSlot = 0;
inline constexpr std::uint32_t kTrueSlot = 1;
inline constexpr std::uint32_t kNoBlock = UINT32_MAX;
/// The body of a name no def has defined; no body starts at the first instruction, a Halt.
inline constexpr std::uint32_t kNoBody = 0;

struct Slot;

/// A stretch of the interpreter's pool of slot indices (call arguments, appended pieces); Def
/// keeps its function's index in start.
struct PoolRun {
    std::uint32_t start;
    std::uint32_t count;
};

/// One compiled statement, or one operation of an expression: 32 bytes, so that the loop steps
/// through instructions cheaply (measured: twice the size costs a tenth of the speed).
struct Instr {
    explicit Instr(Op operation, char extraByte = 0, std::uint32_t number = 0)
        : op(operation), aux(extraByte), n(number) {}

    Op op;
    char aux = 0;
    std::uint32_t n = 0;
    Slot* x = nullptr;
    Slot* y = nullptr;
    union {
        Slot* z = nullptr;
        PoolRun run;
    };
};
static_assert(sizeof(Instr) == 32);

/// The slot indices behind an instruction's x, y and z (kNoSlot where unused); the pointers are
/// filled in from these once a program is compiled.
struct SlotRefs {
    std::uint32_t x = kNoSlot;
    std::uint32_t y = kNoSlot;
    std::uint32_t z = kNoSlot;
};

struct Condition {
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    Compare compare = Compare::Never;
};

/// A user function: its parameters' slots, a stretch of the pool, and the first instruction of
/// its body.
struct FunctionDef {
    PoolRun params{0, 0};
    std::uint32_t body = kNoBody; // kNoBody: no function defined
};

/// A variable's current binding. An unbound slot holds the value its name reads as when no scope
/// holds it (a number or the name's own text), so reading an operand is a single load.
struct Slot {
    Value value;
    std::int64_t depth = -1; // call depth of the scope holding it (0: globals), -1: unbound
};

/// A binding hidden by a call's scope, restored when the call ends.
struct SavedBinding {
    SavedBinding(Slot* where, std::int64_t slotDepth, const Value& held)
        : slot(where), depth(slotDepth), value(held) {}
    SavedBinding(Slot* where, std::int64_t slotDepth, Value&& held)
        : slot(where), depth(slotDepth), value(std::move(held)) {}

    Slot* slot;
    std::int64_t depth;
    Value value;
};

/// An active while loop or function call on the interpreter's own stack.
struct Frame {
    enum Kind : std::uint32_t { Loop, Call } kind;
    std::uint32_t pc;      // the While, Call or SetCall instruction
    Slot* target;          // a SetCall's target, else none
    std::size_t savedMark; // size of the saved-binding stack when the call began
};

/// A stack of records that may be moved by copying their bytes (as Value may). Growth is kept
/// out of line, so that a push on the hot path costs a compare and the stores of the record.
template <class T> class Stack {
  public:
    Stack() = default;
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    ~Stack() {
        clear();
        std::free(static_cast<void*>(items));
    }

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T& back() { return items[count - 1]; }
    T& operator[](std::size_t index) { return items[index]; }
    T* data() { return items; }

    template <class... Args> [[gnu::always_inline]] T& push(Args&&... args) {
        if (count == capacity) [[unlikely]] {
            grow(1);
        }
        T* item;
        if constexpr (std::is_aggregate_v<T>) {
            item = new (items + count) T{std::forward<Args>(args)...};
        } else {
            item = new (items + count) T(std::forward<Args>(args)...);
        }
        ++count;
        return *item;
    }
    /// Makes room for n more records and returns where they go; the caller constructs them.
    T* extend(std::size_t n) {
        if (capacity - count < n) [[unlikely]] {
            grow(n);
        }
        T* first = items + count;
        count += n;
        return first;
    }
    void pop() { items[--count].~T(); }
    /// Forgets the records above newCount, which must hold nothing left to release.
    void forgetAbove(std::size_t newCount) { count = newCount; }
    void clear() {
        while (count > 0) {
            pop();
        }
    }

  private:
    [[gnu::noinline]] void grow(std::size_t n) {
        std::size_t larger = capacity == 0 ? 64 : capacity * 2;
        while (larger - count < n) {
            larger *= 2;
        }
        void* block = std::realloc(static_cast<void*>(items), larger * sizeof(T));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        items = static_cast<T*>(block);
        capacity = larger;
    }

    T* items = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
};

} // namespace marlun
