// What a run changes: the slots that hold variables' bindings, the bindings hidden by calls, and
// the stack of active loops and calls.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

#include "value/value.h"

namespace marlun {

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

struct Instr;

/// Where a frame of code finds its operands: the shared slots, or a stretch of the register stack.
inline constexpr std::uint32_t kSharedSlots = UINT32_MAX;

/// An active while loop or function call on the interpreter's own stack. A Call binds its
/// parameters on the shared slots, hiding what they held on the saved-binding stack; a
/// FrameCall runs its body in a frame of registers of its own.
struct Frame {
    enum Kind : std::uint32_t { Loop, Call, FrameCall } kind;
    std::uint32_t target;     // a SetCall's target operand in the caller's frame, else kNoOperand
    std::uint32_t callerBase; // the caller's frame: kSharedSlots or where its registers begin
    std::uint32_t mark;       // Call: size of the saved-binding stack when the call began;
                              // FrameCall: where the callee's registers begin
    std::uint32_t release;    // FrameCall: the first of them that may hold a text or container
    const Instr* at; // the While, Call or SetCall instruction: whole Instrs, so at + 1 is the next
};

/// The room that the stacks of calls and loops may take together. Passing it never fails a push:
/// it is recorded, and the interrupt flag of the run is pointed at a raised one, so the run stops
/// at its next call or loop pass with its state whole.
struct StackLimit {
    std::size_t bytes = 0;       // what the stacks that share it hold room for
    std::size_t most = SIZE_MAX; // the room they may take
    bool passed = false;
    std::function<void()> onPassed; // called once, when bytes first passes most
};

/// A stack of records that may be moved by copying their bytes (as Value may). Growth is kept
/// out of line, so that a push on the hot path costs a compare and the stores of the record; the
/// accessors are always inlined, as the statement loop is large enough for GCC to stop inlining
/// on its own (measured: a call for each back() of a return).
template <class T> class Stack {
  public:
    Stack() = default;
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    ~Stack() {
        clear();
        std::free(static_cast<void*>(items));
    }

    /// Counts this stack's room against limit, which must outlive it.
    void limitBy(StackLimit& sharedLimit) {
        limit = &sharedLimit;
        limit->bytes += capacity * sizeof(T);
    }

    [[gnu::always_inline]] std::size_t size() const { return count; }
    [[gnu::always_inline]] bool empty() const { return count == 0; }
    [[gnu::always_inline]] T& back() { return items[count - 1]; }
    [[gnu::always_inline]] T& operator[](std::size_t index) { return items[index]; }
    [[gnu::always_inline]] T* data() { return items; }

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
    [[gnu::always_inline]] void pop() { items[--count].~T(); }
    /// Makes n more records part of the stack where hasRoom(n) holds; they must be set up already.
    [[gnu::always_inline]] T* bump(std::size_t n) {
        T* first = items + count;
        count += n;
        return first;
    }
    /// Whether n more records fit without growing.
    [[gnu::always_inline]] bool hasRoom(std::size_t n) const { return capacity - count >= n; }
    /// Forgets the records above newCount, which must hold nothing left to release.
    [[gnu::always_inline]] void forgetAbove(std::size_t newCount) { count = newCount; }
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
        if (limit != nullptr) {
            std::size_t others = limit->bytes - capacity * sizeof(T);
            std::size_t left = limit->most > others ? (limit->most - others) / sizeof(T) : 0;
            if (larger > left && left > count && left - count >= n) {
                larger = left; // the last of the room, to the byte
            } else if (larger > left) {
                // Past the limit: only room for the records asked for and a few more, enough
                // to reach the next check of the interrupt flag.
                larger = count + n + 64;
                if (!limit->passed) {
                    limit->passed = true;
                    if (limit->onPassed) {
                        limit->onPassed();
                    }
                }
            }
        }
        void* block = std::realloc(static_cast<void*>(items), larger * sizeof(T));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        items = static_cast<T*>(block);
        if (limit != nullptr) {
            limit->bytes = limit->bytes - capacity * sizeof(T) + larger * sizeof(T);
        }
        capacity = larger;
    }

    T* items = nullptr;
    StackLimit* limit = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
};

} // namespace marlun
