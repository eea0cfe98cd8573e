// Stopping a script at its lines and looking at what each active call can see: the engine that
// debug adapters, the prompt and other front ends share.
//
// A Debugger runs an Interpreter with the instantiation of the statement loop that looks in at
// the start of every statement; a run without one never passes there. The script is compiled for
// it without frames of registers and without loops that fold their test into the last statement
// of their body, so that every name lives in its shared slot and a while line is met on every
// pass. Everything but requestPause, requestTerminate and poke runs on the thread that runs the
// script: the hooks are called there, and inspecting or changing state is for them to do.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interp/interpreter.h"

namespace marlun {

/// A breakpoint on a line: a stop there, or, with a log message, a line written instead.
struct LineBreakpoint {
    std::uint32_t line = 0;
    /// A condition as an if line writes it after "if" ("n < 2"), or a single operand that holds
    /// when it is no 0; empty: always.
    std::string condition;
    /// When to stop among the hits whose condition held: "5" or "== 5" (the fifth), ">= 5",
    /// "> 5", "< 5", "<= 5", "% 5" (every fifth); empty: every hit.
    std::string hitCondition;
    /// Written instead of stopping; {expression} is replaced by that expression's text form.
    std::string logMessage;
};

/// Why a run stopped.
enum class StopReason { Entry, Breakpoint, Step, Pause };

/// How a run goes on from a stop.
enum class Resume { Continue, StepIn, StepOver, StepOut };

/// One active call, or the top level of the script.
struct CallEntry {
    std::string function;       // empty for the top level
    std::uint32_t line = 0;     // where it is: the current line, or where it called the next one
    std::uint32_t callLine = 0; // where it was called from; 0 for the top level
    std::int64_t depth = 0;     // 0 for the top level, 1 for the first call, ...
};

/// A binding that a frame's lines see, or one hidden from them by a binding of a later call.
struct SeenName {
    std::string name;
    Value value;
    std::int64_t owner = 0; // the depth of the scope holding the binding: 0 for the globals
    bool shadowed = false;  // hidden from this frame by the binding of a later scope
};

/// One step into a list (an index) or a dictionary (a key).
struct ItemStep {
    std::size_t index = 0;
    std::optional<std::string> key;
};

class Debugger {
  public:
    explicit Debugger(Interpreter& interpreter);
    ~Debugger();
    Debugger(const Debugger&) = delete;
    Debugger& operator=(const Debugger&) = delete;

    /// Called at a stop, on the script's thread; it inspects and changes state as it likes and
    /// returns how the run goes on.
    std::function<Resume(StopReason)> onStop;
    /// Called with the text of a log message.
    std::function<void(std::string_view)> onLog;
    /// Called at the next statement after poke().
    std::function<void()> onPoke;

    /// Compiles a whole script for debugging; false when it holds no statement to run.
    void load(const Program& program);
    /// Runs what load compiled, to its end or until requestTerminate.
    void run();

    /// The lines where a statement starts, ascending.
    const std::vector<std::uint32_t>& statementLines() const { return lines; }
    /// The first line at or after line where a statement starts; 0 if none.
    std::uint32_t statementLineFrom(std::uint32_t line) const;
    /// Replaces every breakpoint; each goes to the first statement line at or after its own
    /// (0 when there is none). Returns those lines, in the given order.
    std::vector<std::uint32_t> setBreakpoints(std::vector<LineBreakpoint> breakpoints);
    /// Whether the run stops at its first statement.
    void setStopOnEntry(bool stop) {
        entryPending = stop;
        updateEvery();
    }

    /// From any thread: stop at the next statement; end the run; call onPoke at the next one.
    void requestPause();
    void cancelPause() { pauseRequested.store(false, std::memory_order_relaxed); }
    void requestTerminate();
    void poke();
    bool terminating() const { return terminated.load(std::memory_order_relaxed); }

    // State at a stop (or in onPoke, onLog), on the script's thread.
    /// The line of the statement that runs next.
    std::uint32_t currentLine() const { return stopLine; }
    /// The active calls, innermost first, the top level last.
    std::vector<CallEntry> callStack() const;
    /// The names that lines of the frame at depth see, in the order they first appear in the
    /// script; then, marked shadowed, the bindings of earlier scopes that those hide.
    std::vector<SeenName> names(std::int64_t depth) const;
    /// The value of one name as lines of the frame at depth read it (the name's own meaning
    /// when nothing binds it).
    Value valueOf(std::string_view name, std::int64_t depth) const;
    /// Evaluates an expression of operands and operators, or a condition ("a < b", giving 1 or
    /// 0), as lines of the frame at depth would, without calling, storing or compiling anything.
    /// Empty, with the reason in error, for an empty expression or one that would make too long a
    /// text.
    std::optional<Value> evaluate(std::string_view expression, std::int64_t depth,
                                  std::string& error) const;
    /// Stores value in the binding of name held by the scope at depth owner, or in the item that
    /// path leads to inside it. False when there is no such binding or item.
    bool assign(std::string_view name, std::int64_t owner, const std::vector<ItemStep>& path,
                Value value);

    // The statement loop's side (interp/execute.cpp).
    [[gnu::always_inline]] bool wanted(const Instr* code, const Instr* in) const {
        return every || poked.load(std::memory_order_relaxed) ||
               marks[static_cast<std::size_t>(reinterpret_cast<const std::uint32_t*>(in) -
                                              reinterpret_cast<const std::uint32_t*>(code))] != 0;
    }
    /// False when the run is to end.
    [[gnu::noinline]] bool atStatement(const Instr* in);

  private:
    struct Placed {
        LineBreakpoint breakpoint;
        std::uint64_t hits = 0;
    };
    // A binding of a name: a slot's own, or one a call hid on the saved stack.
    struct Binding {
        std::int64_t depth;
        Value* value;
    };

    std::uint32_t lineAt(std::uint32_t pc) const;
    void updateEvery() { every = entryPending || stepping; }
    std::vector<Binding> bindingsOf(std::uint32_t slot) const;
    std::optional<Binding> visibleBinding(std::uint32_t slot, std::int64_t depth) const;
    Value operandValue(std::string_view token, std::int64_t depth) const;
    bool conditionHolds(const std::string& condition, std::int64_t depth) const;
    static bool hitMatches(const std::string& hitCondition, std::uint64_t hits);
    std::string interpolate(const std::string& message, std::int64_t depth) const;

    Interpreter& interp;
    std::uint32_t start = 0;
    bool loaded = false;
    std::vector<std::uint8_t> marks;  // by pc: 1 where a breakpoint's statement starts
    std::vector<std::uint32_t> lines; // statement lines, ascending
    std::vector<Placed> placed;       // breakpoints with their moved lines and hit counts
    bool entryPending = false;
    bool stepping = false;
    Resume stepKind = Resume::Continue;
    std::int64_t stepDepth = 0;
    bool every = false; // look in at every statement: stepping, or the first one
    std::uint32_t stopLine = 0;
    std::atomic<bool> poked{false};
    std::atomic<bool> pauseRequested{false};
    std::atomic<bool> terminated{false};
};

} // namespace marlun
