// The compiled form of a program: one instruction per statement line, operands resolved to slots.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "value/value.h"

namespace marlun {

/// What an instruction does. Lines that are no statement compile to nothing.
enum class Op : std::uint8_t {
    // An expression is a run of binary operations: a = destination (the target, or a hidden
    // temporary for a partial result), b = left operand, c = right operand.
    Add,
    Subtract,
    Multiply,
    Divide,
    Remainder,
    AssignCopy,   // var/set with one operand: a = target, b = operand
    AssignAppend, // set t = t + x + ...: a = target, extra/count = the pieces after t;
                  // when t holds a text, appends in place and skips the b operations after it
    SetCall,      // set t = call f args: a = function name, b = target, extra/count = arguments
    Call,         // call f args: a = function name, extra/count = arguments
    Def,          // a = function name, b = index into functionDefs
    Return,       // a = operand, or kNoSlot for none
    SetAt,        // a = index, b = container name, c = element
    Len,          // a = target, b = operand
    List,         // a = target
    Push,         // a = container name, b = element
    At,           // a = index, b = container, c = target
    Dict,         // a = target
    DictSet,      // a = container name, b = key, c = entry value
    DictGet,      // a = target, b = container, c = key
    Print,        // a = operand
    Input,        // a = target
    Clear,
    Wait, // a = operand
    Exit,
    While,    // a, c, aux = the condition (left, right, Compare), b = the body
    If,       // a, c, aux = the first condition, b = its block; more arms from `pool` at extra
    Jump,     // a = next instruction (ends the block of an if arm)
    LoopBack, // a = the While instruction (ends a loop body)
    AddLoopBack, // an Add (a, b, c) that ends a loop body, then LoopBack to extra
    EndCall,  // ends a function body
    Halt,     // ends the top-level program
};

inline constexpr std::uint32_t kNoSlot = UINT32_MAX;
inline constexpr std::uint32_t kNoBlock = UINT32_MAX;

struct Instr {
    Op op;
    char aux = 0;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
    std::uint32_t extra = 0; // start of a run in `pool`
    std::uint32_t count = 0; // length of that run
};

/// Comparison of a condition; Never for a line too short or an operator that is none of the six.
enum class Compare : std::uint8_t { Never, Equal, NotEqual, Greater, Less, GreaterEqual, LessEqual };

struct Condition {
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    Compare compare = Compare::Never;
};

/// A user function: parameter slots and the first instruction of its body.
struct FunctionDef {
    std::vector<std::uint32_t> params;
    std::uint32_t body = 0;
};

/// A variable's current binding. An unbound slot holds the value its name reads as when no scope
/// holds it (a number or the name's own text), so reading an operand is a single load.
struct Slot {
    Value value;
    std::int32_t depth = -1; // call depth of the scope holding it (0: globals), -1: unbound
};

/// A binding hidden by a call's scope, restored when the call ends.
struct SavedBinding {
    SavedBinding(std::uint32_t slotIndex, std::int32_t slotDepth, const Value& held)
        : slot(slotIndex), depth(slotDepth), value(held) {}
    SavedBinding(std::uint32_t slotIndex, std::int32_t slotDepth, Value&& held)
        : slot(slotIndex), depth(slotDepth), value(std::move(held)) {}

    std::uint32_t slot;
    std::int32_t depth;
    Value value;
};

/// An active while loop or function call on the interpreter's own stack.
struct Frame {
    enum Kind : std::uint32_t { Loop, Call } kind;
    std::uint32_t pc;        // the While, Call or SetCall instruction
    std::uint32_t target;    // a SetCall's target slot, else kNoSlot
    std::uint32_t savedMark; // size of the saved-binding stack when the call began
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

    template <class... Args> T& push(Args&&... args) {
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
