// The debug adapter's session: requests, events and the script's run.
#include "dap/adapter.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/platform.h"
#include "host/tool.h"
#include "interp/debugger.h"
#include "interp/interpreter.h"
#include "reader/program.h"

namespace marlun::dap {

using json = nlohmann::json;

namespace {

// Largest body the framer accepts: 64 << 20 = 67,108,864 bytes. A larger Content-Length is
// reported as malformed, and the body that follows is dropped as it arrives rather than buffered.
constexpr std::size_t kMaxBody = 64u << 20;
// Cap on the bytes buffered while no blank line has ended a header: 1 << 16 = 65,536. Past it, the
// whole buffer is discarded.
constexpr std::size_t kMaxHeader = 1u << 16;
// The only thread id the adapter reports, in the threads response and in every stopped event.
constexpr int kThreadId = 1;
// What `clear` writes on a terminal; a debug console has no screen to clear.
constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";
// Exit codes as the command line gives them.
constexpr int kExitRun = 0;
// Reported when the run or the final flush throws bad_alloc or length_error.
constexpr int kExitOutOfMemory = 3;
// Reported when the run throws any other logic_error. length_error derives from logic_error, but
// runScript catches it first, so it still maps to out of memory.
constexpr int kExitInternalError = 5;

// Text that may hold any bytes, as JSON: bytes that are no UTF-8 become U+FFFD.
std::string dump(const json& message) {
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Wraps a message in the base protocol's framing. The length counts bytes, not characters: a
// 10-byte body gets "Content-Length: 10" followed by a blank line, then the body.
std::string frame(const json& message) {
    std::string body = dump(message);
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// ASCII case-insensitive prefix test. Only the text is lowered, so the prefix must already be in
// lower case: "Content-Length:" matches the prefix "content-length:".
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t k = 0; k < prefix.size(); ++k) {
        char a = text[k];
        char b = prefix[k];
        if (a >= 'A' && a <= 'Z') {
            a = static_cast<char>(a - 'A' + 'a');
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

// Script output, sent as output events whenever the interpreter flushes (after every line: it
// runs as on a terminal).
class EventOutput : public std::streambuf {
  public:
    // The sink gets one chunk of text per sync call.
    explicit EventOutput(std::function<void(std::string_view)> sink) : send(std::move(sink)) {}

  protected:
    // Bulk writes only collect bytes. Nothing is sent until sync, so a line written in several
    // pieces leaves as a single output event.
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        pending.append(data, static_cast<std::size_t>(size));
        return size;
    }
    // Single characters are collected the same way. Returning not_eof tells the stream the write
    // succeeded, since there is no fixed buffer to run out of.
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            pending.push_back(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }
    // Sends everything collected since the last sync as one event, then empties the buffer. A
    // chunk that is exactly the clear sequence is dropped. A chunk that holds it among other text
    // is sent unchanged. Empty chunks send nothing.
    int sync() override {
        if (!pending.empty() && pending != kClearScreen) {
            send(pending);
        }
        pending.clear();
        return 0;
    }

  private:
    // Called with the collected text, not with single characters.
    std::function<void(std::string_view)> send;
    // Text written since the last sync.
    std::string pending;
};

// Lines for `input`, taken from the debug console as the script asks for them.
class ConsoleInput : public std::streambuf {
  public:
    // The source fills a line without its newline and returns false when there is no more input.
    explicit ConsoleInput(std::function<bool(std::string&)> source) : next(std::move(source)) {}

  protected:
    // Once the get area is used up, fetches the next line and appends a newline so line-based
    // reads see a terminator. The get area then points into the line itself, so the characters
    // stay valid only until the next underflow refills it. A false source turns into end of file.
    int_type underflow() override {
        // Characters of the current line remain; serve them before asking for another.
        if (gptr() != nullptr && gptr() < egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        line.clear();
        if (!next(line)) {
            return traits_type::eof();
        }
        line.push_back('\n');
        setg(line.data(), line.data(), line.data() + line.size());
        return traits_type::to_int_type(line.front());
    }

  private:
    std::function<bool(std::string&)> next;
    // Storage the get area points into; reused for each line.
    std::string line;
};

// A name for a variable of a scope or container: what the client shows and sends back.
struct Shown {
    // What the client sees: the bare name, or for a shadowed binding the name followed by its
    // owner in parentheses.
    std::string label;
    // Name, owner, value and shadowed flag, as the debugger reported them; used to find the
    // binding again when it is set.
    SeenName seen;
};

} // namespace

// Returns one framed body, one error piece, or nothing when more bytes are needed. Complete
// messages are removed from the buffer as they are returned, so repeated calls walk through
// everything fed so far.
std::optional<Framer::Piece> Framer::next() {
    while (true) {
        // Bytes of an oversized body still to be dropped. They may arrive across several feeds.
        if (skip > 0) {
            std::size_t dropped = std::min(skip, buffer.size());
            buffer.erase(0, dropped);
            skip -= dropped;
            // Part of the body has not arrived yet; nothing can be parsed until it has been
            // dropped.
            if (skip > 0) {
                return std::nullopt;
            }
        }
        // Headers end at the first blank line. Nothing is parsed until it is present.
        std::size_t end = buffer.find("\r\n\r\n");
        if (end == std::string::npos) {
            // Without this cap, a stream that never sends a blank line would grow the buffer
            // without bound. Dropped bytes are lost, and parsing starts over with what arrives
            // next.
            if (buffer.size() > kMaxHeader) {
                buffer.clear();
                return Piece{true, "a header longer than 64 KiB"};
            }
            return std::nullopt;
        }
        // The header block without its terminating blank line.
        std::string_view header(buffer.data(), end);
        std::optional<std::size_t> length;
        bool bad = false;
        // Walks the header lines separated by CRLF; the last line has no CRLF after it. Headers
        // other than Content-Length are ignored.
        while (!header.empty()) {
            std::size_t lineEnd = header.find("\r\n");
            std::string_view line = header.substr(0, lineEnd);
            header =
                lineEnd == std::string_view::npos ? std::string_view{} : header.substr(lineEnd + 2);
            // 15 is the length of "content-length:". If the header repeats, the last valid value
            // wins, but one unusable value marks the whole header as bad.
            if (startsWithNoCase(line, "content-length:")) {
                std::string_view number = line.substr(15);
                // Spaces and tabs are trimmed on both sides: "Content-Length:  42 " yields "42".
                while (!number.empty() && (number.front() == ' ' || number.front() == '\t')) {
                    number.remove_prefix(1);
                }
                while (!number.empty() && (number.back() == ' ' || number.back() == '\t')) {
                    number.remove_suffix(1);
                }
                std::size_t value = 0;
                // from_chars rejects empty text, signs and values too large for size_t. The check
                // below also rejects trailing characters such as "42x".
                auto [stop, problem] =
                    std::from_chars(number.data(), number.data() + number.size(), value);
                if (problem != std::errc() || stop != number.data() + number.size()) {
                    bad = true;
                } else {
                    length = value;
                }
            }
        }
        // Only the header is removed. With no usable length, there is no telling how many body
        // bytes follow it.
        if (bad || !length) {
            buffer.erase(0, end + 4);
            return Piece{true, "a header without a usable Content-Length"};
        }
        // The header is removed and skip is set to the announced length, so the body is discarded
        // as it arrives instead of being held.
        if (*length > kMaxBody) {
            buffer.erase(0, end + 4);
            skip = *length;
            return Piece{true, "a message longer than 64 MiB"};
        }
        // The body is still incomplete. The header stays in the buffer and is parsed again once
        // more bytes come.
        if (buffer.size() - (end + 4) < *length) {
            return std::nullopt;
        }
        // For the buffer "Content-Length: 2", a blank line, then "{}X": end is 17, the body is
        // "{}", and 17 + 4 + 2 = 23 bytes are erased, leaving "X".
        Piece piece{false, buffer.substr(end + 4, *length)};
        buffer.erase(0, end + 4 + *length);
        return piece;
    }
}

/// Everything of one debugging session. The reading thread calls only accept and end; all else
/// runs on the session thread.
class Session {
  public:
    // The writer gets whole framed messages, one call per message, always under writeMutex.
    explicit Session(std::function<void(std::string_view)> writer) : write(std::move(writer)) {}

    // The reading thread's side.
    void accept(const std::string& body);
    // Framing errors have no request to answer, so the response carries request_seq 0 and an empty
    // command.
    void rejected(const std::string& why) { refuse(json(), why); }
    void end();

    // The session thread's side.
    void serve();

  private:
    // Fresh until launch succeeds; Launched until configurationDone starts the run; Running while
    // the script executes; Stopped inside the stop callback; Ended after the run or an early
    // terminate.
    enum class Phase { Fresh, Launched, Running, Stopped, Ended };

    // What a variablesReference stands for. A scope lists the bindings of one owner seen from a
    // frame. A container lists the items of a list or dict.
    struct Handle {
        enum class Kind { Scope, Container } kind;
        // Call depth of the frame whose names are read.
        std::int64_t depth = 0;
        // A scope: the owner whose bindings it shows (-1: the shadowed ones).
        std::int64_t owner = 0;
        // A container: where it lies (root name and owner, empty name for an evaluated value)
        // and the way into it, and what it held when the handle was made.
        std::string root;
        // Owner of the root binding; together with root, it picks one binding even when the name
        // is shadowed.
        std::int64_t rootOwner = 0;
        // Indexes and keys leading from the root binding down to this container.
        std::vector<ItemStep> path;
        // Snapshot taken when the handle was made. It is used only for evaluated values, which
        // have no root to read again.
        Value value;
    };

    void send(json message);
    void respond(const json& request, json body = nullptr);
    void fail(const json& request, const std::string& why);
    void event(const std::string& name, json body = nullptr);
    void refuse(const json& request, const std::string& why); // from the reading thread

    json pop();
    bool tryPop(json& message);
    void handle(const json& request);
    void dispatch(const std::string& command, const json& request, const json& args);

    void launch(const json& request, const json& args);
    void setBreakpoints(const json& request, const json& args);
    void stackTrace(const json& request, const json& args);
    void scopes(const json& request, const json& args);
    void variables(const json& request, const json& args);
    void evaluate(const json& request, const json& args);
    void setVariable(const json& request, const json& args);
    void resume(const json& request, Resume how);
    void runScript();
    Resume stopped(StopReason reason);
    bool consoleLine(std::string& line);

    bool requireStopped(const json& request);
    std::int64_t depthOf(const json& args) const;
    std::string ownerLabel(std::int64_t owner) const;
    std::vector<Shown> scopeEntries(const Handle& handle) const;
    json variable(const std::string& label, const Value& value, Handle container,
                  const std::string& evaluateName);
    json valueFields(const Value& value, Handle container);
    std::optional<Value> containerValue(const Handle& handle) const;
    bool samePath(const std::string& a, const std::string& b) const;

    // Shared between the threads.
    std::function<void(std::string_view)> write;
    // Serializes seq numbering and writing across both threads, so seq numbers appear on the wire
    // in increasing order.
    std::mutex writeMutex;
    std::int64_t nextSeq = 1;
    // Guards the request queue, filled by the reading thread and drained by the session thread.
    std::mutex queueMutex;
    std::condition_variable queueReady;
    std::deque<json> queue;
    // Guards the engine pointer, which the reading thread uses to signal the debugger while the
    // session thread may be running it.
    std::mutex engineMutex;
    // Non-null from the end of a successful launch until serve returns.
    Debugger* engine = nullptr;
    // Handed to the interpreter as its interrupt flag. Raised to 1 on terminate, disconnect or end
    // of input.
    std::atomic<int> interruptFlag{0};
    // Remembered so that a terminate arriving before launch is passed on once the engine exists.
    std::atomic<bool> terminateRequested{false};

    // The session thread's own.
    Phase phase = Phase::Fresh;
    // Ends the serve loop, the wait while stopped, and the wait for a console line.
    bool disconnected = false;
    // Set by configurationDone. serve starts the run after that handler returns, so the
    // configurationDone response goes out before the script starts.
    bool runPending = false;
    // Guards against a second terminated event, since both terminate and runScript may send one.
    bool terminatedSent = false;
    // Set by a step or continue while stopped. Its presence ends the wait loop in stopped.
    std::optional<Resume> resumeHow;
    // Lines typed in the debug console while the script runs, waiting to be read as the script's
    // input.
    std::deque<std::string> consoleLines;
    bool toldAboutInput = false;
    std::string programPath;
    std::string programName;
    bool noDebug = false;
    // Breakpoint ids only count up across setBreakpoints calls, so no id is handed out twice.
    std::int64_t breakpointIds = 0;
    // Members are destroyed in reverse order. Each stream below is therefore destroyed before the
    // buffer it reads or writes, and the debugger before the interpreter it was built on.
    std::unique_ptr<EventOutput> outputBuffer;
    std::unique_ptr<std::ostream> output;
    std::unique_ptr<ConsoleInput> consoleBuffer;
    std::ifstream inputFile;
    std::unique_ptr<std::istream> input;
    std::unique_ptr<Interpreter> interp;
    std::unique_ptr<Debugger> debugger;
    std::vector<CallEntry> calls; // at the current stop
    // Cleared on every stop and every resume, so a reference from an earlier stop no longer
    // resolves.
    std::vector<Handle> handles;  // variablesReference k is handles[k - 1]
};

// The seq number is taken under the same lock as the write, so numbering and wire order agree.
void Session::send(json message) {
    std::lock_guard lock(writeMutex);
    message["seq"] = nextSeq++;
    write(frame(message));
}

// request_seq and command are copied from the request; a missing field falls back to 0 or an empty
// string.
void Session::respond(const json& request, json body) {
    json message{{"type", "response"},
                 {"request_seq", request.value("seq", 0)},
                 {"success", true},
                 {"command", request.value("command", "")}};
    if (!body.is_null()) {
        message["body"] = std::move(body);
    }
    send(std::move(message));
}

void Session::fail(const json& request, const std::string& why) {
    send(json{{"type", "response"},
              {"request_seq", request.value("seq", 0)},
              {"success", false},
              {"command", request.value("command", "")},
              {"message", why}});
}

// Runs on the reading thread with messages that may be malformed. Fields are read only after their
// types are checked, because json's value() throws when the message is no object or a field has
// another type.
void Session::refuse(const json& request, const std::string& why) {
    json seq = request.is_object() && request.contains("seq") && request["seq"].is_number_integer()
                   ? request["seq"]
                   : json(0);
    json command =
        request.is_object() && request.contains("command") && request["command"].is_string()
            ? request["command"]
            : json("");
    send(json{{"type", "response"},
              {"request_seq", seq},
              {"success", false},
              {"command", command},
              {"message", why}});
}

// A body is added only when given, so bare events such as initialized carry none.
void Session::event(const std::string& name, json body) {
    json message{{"type", "event"}, {"event", name}};
    if (!body.is_null()) {
        message["body"] = std::move(body);
    }
    send(std::move(message));
}

// Runs on the reading thread. It validates the message, raises the stop flags for terminate,
// disconnect and pause, queues the request, and then pokes the engine so the session thread sees
// it.
void Session::accept(const std::string& body) {
    // Parsing with exceptions turned off returns a discarded value on bad JSON instead of
    // throwing.
    json message = json::parse(body, nullptr, false);
    if (message.is_discarded()) {
        refuse(json(), "the message is not JSON");
        return;
    }
    // Every queued request has a string command and an integer seq, so handle may read them
    // without further checks.
    if (!message.is_object() || !message.contains("type") || message["type"] != "request" ||
        !message.contains("command") || !message["command"].is_string() ||
        !message.contains("seq") || !message["seq"].is_number_integer()) {
        refuse(message, "the message is no request (type \"request\", a command and a seq)");
        return;
    }
    if (message.contains("arguments") && !message["arguments"].is_object()) {
        refuse(message, "the arguments are no object");
        return;
    }
    std::string command = message["command"].get<std::string>(); // the message moves on
    // terminate and disconnect raise the flags here, not on the session thread, because that
    // thread may be busy running the script.
    bool ending = command == "terminate" || command == "disconnect";
    if (ending) {
        terminateRequested.store(true);
        interruptFlag.store(1);
    }
    {
        // The flags go up before the request is queued, so that the session thread, handling
        // it, finds them raised.
        std::lock_guard lock(engineMutex);
        if (engine != nullptr && ending) {
            engine->requestTerminate();
        } else if (engine != nullptr && command == "pause") {
            engine->requestPause();
        }
    }
    {
        std::lock_guard lock(queueMutex);
        queue.push_back(std::move(message));
    }
    queueReady.notify_one();
    // A running script looks at the queue at its next statement; a stopped one is waiting on it.
    std::lock_guard lock(engineMutex);
    if (engine != nullptr) {
        engine->poke();
    }
}

// Called when the input stream closes. The script is told to stop, and a made-up request with seq
// 0 is queued; handle turns it into a disconnect.
void Session::end() {
    terminateRequested.store(true);
    interruptFlag.store(1);
    {
        std::lock_guard lock(queueMutex);
        queue.push_back(json{{"command", "(end of input)"}, {"seq", 0}});
    }
    queueReady.notify_one();
    std::lock_guard lock(engineMutex);
    if (engine != nullptr) {
        engine->requestTerminate();
    }
}

// Blocks until the reading thread has queued a message.
json Session::pop() {
    std::unique_lock lock(queueMutex);
    queueReady.wait(lock, [this] { return !queue.empty(); });
    json message = std::move(queue.front());
    queue.pop_front();
    return message;
}

// Non-blocking form of pop, used while the script runs and must not wait.
bool Session::tryPop(json& message) {
    std::lock_guard lock(queueMutex);
    if (queue.empty()) {
        return false;
    }
    message = std::move(queue.front());
    queue.pop_front();
    return true;
}

// The session thread's main loop. Requests are handled one at a time. The script runs on this same
// thread, and requests that arrive meanwhile are handled from inside the run through the
// debugger's callbacks. Clearing engine at the end keeps the reading thread from signalling the
// debugger once serving is over.
void Session::serve() {
    while (!disconnected) {
        handle(pop());
        if (runPending) {
            runPending = false;
            runScript();
        }
    }
    std::lock_guard lock(engineMutex);
    engine = nullptr;
}

// The command is known to be a string: accept checked it, and end builds its message with one.
void Session::handle(const json& request) {
    const std::string& command = request["command"].get_ref<const std::string&>();
    if (command == "(end of input)") {
        disconnected = true;
        return;
    }
    // A missing arguments field becomes an empty object, so handlers' value() calls fall back to
    // their defaults.
    json args = request.contains("arguments") ? request["arguments"] : json::object();
    // json::exception covers missing fields reached with at() and fields of the wrong type. Such
    // requests, and those that run out of memory, are answered as failed instead of ending the
    // session.
    try {
        dispatch(command, request, args);
    } catch (const json::exception& problem) {
        fail(request, std::string("unusable arguments: ") + problem.what());
    } catch (const std::bad_alloc&) {
        fail(request, "out of memory");
    } catch (const std::length_error&) {
        fail(request, "out of memory");
    }
}

void Session::dispatch(const std::string& command, const json& request, const json& args) {
    if (command == "initialize") {
        // Capabilities announced to the client, which decide which optional requests it may send.
        respond(request, json{{"supportsConfigurationDoneRequest", true},
                              {"supportsConditionalBreakpoints", true},
                              {"supportsHitConditionalBreakpoints", true},
                              {"supportsLogPoints", true},
                              {"supportsEvaluateForHovers", true},
                              {"supportsSetVariable", true},
                              {"supportsTerminateRequest", true},
                              {"supportTerminateDebuggee", true},
                              {"supportsDelayedStackTraceLoading", true},
                              {"supportsValueFormattingOptions", false}});
    } else if (command == "launch") {
        launch(request, args);
    } else if (command == "setBreakpoints") {
        setBreakpoints(request, args);
    } else if (command == "setExceptionBreakpoints") {
        // No exception filters are offered, so the answer is always an empty list.
        respond(request, json{{"breakpoints", json::array()}});
    } else if (command == "configurationDone") {
        // The run starts only after a successful launch. A second configurationDone finds the
        // phase changed and starts nothing.
        respond(request);
        if (phase == Phase::Launched) {
            runPending = true;
        }
    } else if (command == "threads") {
        respond(request,
                json{{"threads", json::array({json{{"id", kThreadId}, {"name", "main"}}})}});
    } else if (command == "stackTrace") {
        stackTrace(request, args);
    } else if (command == "scopes") {
        scopes(request, args);
    } else if (command == "variables") {
        variables(request, args);
    } else if (command == "evaluate") {
        evaluate(request, args);
    } else if (command == "setVariable") {
        setVariable(request, args);
    } else if (command == "continue") {
        resume(request, Resume::Continue);
    } else if (command == "next") {
        resume(request, Resume::StepOver);
    } else if (command == "stepIn") {
        resume(request, Resume::StepIn);
    } else if (command == "stepOut") {
        resume(request, Resume::StepOut);
    } else if (command == "pause") {
        respond(request); // the reading thread has raised the flag
        if (phase == Phase::Stopped) {
            debugger->cancelPause(); // stopped already: the next continue is not to stop again
        }
    } else if (command == "terminate") {
        // Before the run, terminate ends the session's script outright. During the run, the flags
        // raised in accept end it, and runScript sends terminated.
        respond(request);
        if (phase == Phase::Launched || phase == Phase::Fresh) {
            phase = Phase::Ended;
            if (!terminatedSent) {
                terminatedSent = true;
                event("terminated");
            }
        }
    } else if (command == "disconnect") {
        // The serve loop or the stop wait sees the flag and returns.
        respond(request);
        disconnected = true;
    } else {
        fail(request, "unknown request: " + command);
    }
}

// Reads the script and sets up its input and output. It then builds the interpreter and debugger
// and hooks their callbacks to this session. It publishes the engine, answers, and sends
// initialized, which invites the client to send breakpoints and then configurationDone. Any
// failure leaves the phase at Fresh.
void Session::launch(const json& request, const json& args) {
    if (phase != Phase::Fresh) {
        fail(request, "a script has been launched already");
        return;
    }
    // at throws when program is missing; handle answers that as unusable arguments.
    programPath = args.at("program").get<std::string>();
    noDebug = args.value("noDebug", false);
    // No-debug runs never stop on entry.
    bool stopOnEntry = args.value("stopOnEntry", false) && !noDebug;
    std::string text;
    {
        // Binary mode keeps the file's bytes unchanged, line endings included.
        std::ifstream file(programPath, std::ios::binary);
        if (!file) {
            fail(request, "Could not open file " + programPath);
            return;
        }
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        // bad() reports a read error. Reaching the end of the file is expected here.
        if (file.bad()) {
            fail(request, "Could not read file " + programPath);
            return;
        }
    }
    programName = std::filesystem::path(programPath).filename().string();
    // A stdin path reads the script's input from that file. An absent or null stdin takes lines
    // from the debug console.
    if (args.contains("stdin") && !args["stdin"].is_null()) {
        std::string inputPath = args["stdin"].get<std::string>();
        inputFile.open(inputPath, std::ios::binary);
        if (!inputFile) {
            fail(request, "Could not open the input file " + inputPath);
            return;
        }
        input = std::make_unique<std::istream>(inputFile.rdbuf());
    } else {
        // Console lines come from evaluate requests sent while the script is not stopped.
        consoleBuffer =
            std::make_unique<ConsoleInput>([this](std::string& line) { return consoleLine(line); });
        input = std::make_unique<std::istream>(consoleBuffer.get());
    }
    // Each flush of script output becomes one stdout output event.
    outputBuffer = std::make_unique<EventOutput>([this](std::string_view piece) {
        event("output", json{{"category", "stdout"}, {"output", std::string(piece)}});
    });
    output = std::make_unique<std::ostream>(outputBuffer.get());

    // Source lines are numbered from 1 as they are appended: the first line gets 1, the second 2.
    Program program;
    std::uint32_t number = 0;
    forEachSourceLine(withoutByteOrderMark(text),
                      [&](std::string_view line) { program.appendSourceLine(line, ++number); });
    // Releases the source text, which is no longer needed once the program holds its lines.
    text = std::string();
    // Terminal mode makes the interpreter flush after each line, so output appears as it is
    // written. The interrupt points at the flag that terminate raises.
    interp = std::make_unique<Interpreter>(
        *input, *output, RunOptions{.terminal = true, .pauses = true, .interrupt = &interruptFlag});
    debugger = std::make_unique<Debugger>(*interp);
    // Only running out of memory while loading is answered here; the phase stays Fresh, so launch
    // may be tried again.
    try {
        debugger->load(program);
    } catch (const std::bad_alloc&) {
        fail(request, "out of memory while compiling the script");
        return;
    } catch (const std::length_error&) {
        fail(request, "out of memory while compiling the script");
        return;
    }
    debugger->setStopOnEntry(stopOnEntry);
    // Runs on the session thread in the middle of the script. It blocks until the client resumes,
    // then tells the debugger how to go on.
    debugger->onStop = [this](StopReason reason) { return stopped(reason); };
    // Log point messages go to the console category, one line each.
    debugger->onLog = [this](std::string_view message) {
        std::string line(message);
        line.push_back('\n');
        event("output", json{{"category", "console"}, {"output", line}});
    };
    // Called when accept pokes the engine. It drains every queued request without blocking, so a
    // running script answers requests between statements.
    debugger->onPoke = [this] {
        json waiting;
        while (tryPop(waiting)) {
            handle(waiting);
        }
    };
    {
        // Publishes the engine to the reading thread. A terminate that arrived before the engine
        // existed only raised the flag, so it is passed on here.
        std::lock_guard lock(engineMutex);
        engine = debugger.get();
        if (terminateRequested.load()) {
            engine->requestTerminate();
        }
    }
    phase = Phase::Launched;
    respond(request);
    event("initialized");
}

// equivalent compares the files on disk. When it fails, for instance because a path does not
// exist, the plain strings are compared.
bool Session::samePath(const std::string& a, const std::string& b) const {
    std::error_code problem;
    if (std::filesystem::equivalent(a, b, problem)) {
        return true;
    }
    return a == b;
}

// Replaces all line breakpoints of one source. They reach the debugger only for the launched
// script, and not in no-debug runs; for anything else each breakpoint is answered as unverified.
void Session::setBreakpoints(const json& request, const json& args) {
    std::string path = args.at("source").value("path", "");
    json wanted = args.value("breakpoints", json::array());
    json answer = json::array();
    bool ours = debugger && !noDebug && samePath(path, programPath);
    std::vector<LineBreakpoint> breakpoints;
    for (const json& each : wanted) {
        LineBreakpoint breakpoint;
        std::int64_t line = each.at("line").get<std::int64_t>();
        // Lines outside 1 to UINT32_MAX become 0: a requested line of -3 is passed on as 0.
        breakpoint.line = line > 0 && line <= UINT32_MAX ? static_cast<std::uint32_t>(line) : 0;
        breakpoint.condition = each.value("condition", "");
        breakpoint.hitCondition = each.value("hitCondition", "");
        breakpoint.logMessage = each.value("logMessage", "");
        breakpoints.push_back(std::move(breakpoint));
    }
    std::vector<std::uint32_t> lines;
    if (ours) {
        // The debugger gives, for each breakpoint in order, the line it was placed on, or 0 where
        // there is none.
        lines = debugger->setBreakpoints(breakpoints);
    }
    for (std::size_t k = 0; k < breakpoints.size(); ++k) {
        // Every answered breakpoint gets a fresh id, verified or not.
        json entry{{"id", ++breakpointIds}};
        if (ours && lines[k] != 0) {
            entry["verified"] = true;
            entry["line"] = lines[k];
            entry["source"] = json{{"name", programName}, {"path", programPath}};
        } else {
            entry["verified"] = false;
            // An unverified breakpoint echoes the line the client asked for.
            entry["line"] = wanted[k].at("line");
            entry["message"] =
                ours ? "no statement at or after this line" : "not the script being debugged";
        }
        answer.push_back(std::move(entry));
    }
    respond(request, json{{"breakpoints", std::move(answer)}});
}

bool Session::requireStopped(const json& request) {
    if (phase != Phase::Stopped) {
        fail(request, "the script is not stopped");
        return false;
    }
    return true;
}

// The front entry of calls is taken as the innermost frame. Frame id 3 means depth 2, which is
// valid while the innermost depth is at least 2. Ids below 1 or beyond the innermost frame throw.
std::int64_t Session::depthOf(const json& args) const {
    // Frame ids are depths plus one; without one, the innermost frame.
    std::int64_t innermost = calls.empty() ? 0 : calls.front().depth;
    if (!args.contains("frameId") || args["frameId"].is_null()) {
        return innermost;
    }
    std::int64_t depth = args["frameId"].get<std::int64_t>() - 1;
    if (depth < 0 || depth > innermost) {
        throw std::out_of_range("no frame with that id");
    }
    return depth;
}

// Owner 0 is the top level. Other owners are described by their call, when the current stack holds
// it.
std::string Session::ownerLabel(std::int64_t owner) const {
    if (owner == 0) {
        return "globals";
    }
    for (const CallEntry& call : calls) {
        if (call.depth == owner) {
            return call.function + ", called at line " + std::to_string(call.callLine);
        }
    }
    return "call " + std::to_string(owner);
}

// Pages through the stack. A negative startFrame counts as 0, and levels of 0 or less means all
// frames. totalFrames is always the full stack size. Frame ids are depth + 1, which is what
// depthOf expects back.
void Session::stackTrace(const json& request, const json& args) {
    if (!requireStopped(request)) {
        return;
    }
    auto first = static_cast<std::size_t>(std::max<std::int64_t>(0, args.value("startFrame", 0)));
    std::int64_t levels = args.value("levels", 0);
    json frames = json::array();
    for (std::size_t k = first; k < calls.size(); ++k) {
        if (levels > 0 && frames.size() >= static_cast<std::size_t>(levels)) {
            break;
        }
        const CallEntry& call = calls[k];
        std::string name = call.depth == 0 ? "top level"
                                           : call.function + " (called at line " +
                                                 std::to_string(call.callLine) + ")";
        frames.push_back(json{{"id", call.depth + 1},
                              {"name", name},
                              {"line", call.line},
                              {"column", 1},
                              {"source", json{{"name", programName}, {"path", programPath}}}});
    }
    respond(request, json{{"stackFrames", std::move(frames)}, {"totalFrames", calls.size()}});
}

// Filters the frame's names for one scope. Owner -1 selects the shadowed bindings and labels them
// with their owner, such as "x (globals)". Any other owner selects its visible bindings under
// their bare names.
std::vector<Shown> Session::scopeEntries(const Handle& handle) const {
    std::vector<Shown> shown;
    for (SeenName& seen : debugger->names(handle.depth)) {
        if (handle.owner < 0) {
            if (seen.shadowed) {
                std::string label = seen.name + " (" + ownerLabel(seen.owner) + ")";
                shown.push_back(Shown{std::move(label), std::move(seen)});
            }
        } else if (!seen.shadowed && seen.owner == handle.owner) {
            std::string label = seen.name;
            shown.push_back(Shown{std::move(label), std::move(seen)});
        }
    }
    return shown;
}

// Each scope gets a new handle appended to handles. References stay valid until the next stop or
// resume clears them.
void Session::scopes(const json& request, const json& args) {
    if (!requireStopped(request)) {
        return;
    }
    std::int64_t depth = depthOf(args);
    std::vector<SeenName> seen = debugger->names(depth);
    // One scope for the frame's own bindings, one for each caller whose bindings it sees, one
    // for the bindings hidden from it.
    std::map<std::int64_t, std::size_t, std::greater<>> owners;
    std::size_t hidden = 0;
    for (const SeenName& name : seen) {
        if (name.shadowed) {
            ++hidden;
        } else {
            ++owners[name.owner];
        }
    }
    // The frame's own scope is listed even when it has no bindings, with a count of 0.
    owners.try_emplace(depth, 0);
    json list = json::array();
    for (auto [owner, count] : owners) {
        Handle handle{Handle::Kind::Scope, depth, owner, {}, 0, {}, {}};
        handles.push_back(std::move(handle));
        // At depth 2, owner 2 gives "Locals", owner 0 gives "Globals", and owner 1 gives "From "
        // plus that call's description.
        std::string name = owner == depth ? (depth == 0 ? "Globals" : "Locals")
                           : owner == 0   ? std::string("Globals")
                                          : "From " + ownerLabel(owner);
        list.push_back(json{{"name", name},
                            {"presentationHint", owner == depth ? "locals" : "registers"},
                            {"variablesReference", handles.size()},
                            {"namedVariables", count},
                            {"expensive", false}});
    }
    if (hidden > 0) {
        // Owner -1 marks the scope of shadowed bindings.
        handles.push_back(Handle{Handle::Kind::Scope, depth, -1, {}, 0, {}, {}});
        list.push_back(json{{"name", "Shadowed"},
                            {"variablesReference", handles.size()},
                            {"namedVariables", hidden},
                            {"expensive", false}});
    }
    respond(request, json{{"scopes", std::move(list)}});
}

// Fills in value, type and variablesReference. Only a non-empty list or dict gets a handle. Its
// reference is handles.size() after the push, which is the handle's index plus one.
json Session::valueFields(const Value& value, Handle container) {
    json fields;
    switch (value.type()) {
    case ValueType::Number:
        fields["value"] = toText(value);
        fields["type"] = "Number";
        break;
    case ValueType::String:
        // Strings are shown between quotes, with no escaping of their contents.
        fields["value"] = "\"" + value.text() + "\"";
        fields["type"] = "String";
        break;
    case ValueType::List:
    case ValueType::Dict:
        fields["value"] = toText(value);
        fields["type"] = value.type() == ValueType::List ? "List" : "Dict";
        break;
    }
    fields["variablesReference"] = 0;
    if ((value.type() == ValueType::List || value.type() == ValueType::Dict) && value.size() > 0) {
        container.kind = Handle::Kind::Container;
        container.value = value;
        handles.push_back(std::move(container));
        fields["variablesReference"] = handles.size();
        fields[value.type() == ValueType::List ? "indexedVariables" : "namedVariables"] =
            value.size();
    }
    return fields;
}

json Session::variable(const std::string& label, const Value& value, Handle container,
                       const std::string& evaluateName) {
    json fields = valueFields(value, std::move(container));
    fields["name"] = label;
    if (!evaluateName.empty()) {
        fields["evaluateName"] = evaluateName;
    }
    return fields;
}

// An evaluated value has no root and shows its snapshot. A named container is read again from its
// binding and followed along its path. The result is empty when the binding is gone or the path no
// longer fits the value.
std::optional<Value> Session::containerValue(const Handle& handle) const {
    if (handle.root.empty()) {
        return handle.value;
    }
    // Read again: the value may have been set since.
    std::optional<Value> current;
    for (SeenName& seen : debugger->names(handle.depth)) {
        if (seen.name == handle.root && seen.owner == handle.rootOwner) {
            current = std::move(seen.value);
            break;
        }
    }
    if (!current) {
        return std::nullopt;
    }
    // Each step with a key goes into a dict; each step without one indexes into a list.
    for (const ItemStep& step : handle.path) {
        if (step.key) {
            const Value* entry = current->entries().find(*step.key);
            if (current->type() != ValueType::Dict || entry == nullptr) {
                return std::nullopt;
            }
            Value next = *entry;
            current = std::move(next);
        } else {
            if (current->type() != ValueType::List || step.index >= current->size()) {
                return std::nullopt;
            }
            Value next = current->items()[step.index];
            current = std::move(next);
        }
    }
    return current;
}

// Lists a scope's bindings or a container's items, paged by start and count. A count of 0 or less
// means up to the end.
void Session::variables(const json& request, const json& args) {
    if (!requireStopped(request)) {
        return;
    }
    std::int64_t reference = args.at("variablesReference").get<std::int64_t>();
    if (reference < 1 || static_cast<std::size_t>(reference) > handles.size()) {
        fail(request, "no such variables reference");
        return;
    }
    Handle handle = handles[static_cast<std::size_t>(reference - 1)];
    auto first = static_cast<std::size_t>(std::max<std::int64_t>(0, args.value("start", 0)));
    std::int64_t count = args.value("count", 0);
    json list = json::array();
    // With total 10, start 4 and count 3, the end is 7, so items 4 to 6 are listed. With count 0,
    // the end is 10.
    auto wanted = [&](std::size_t total) {
        std::size_t end = total;
        if (count > 0) {
            end = std::min(total, first + static_cast<std::size_t>(count));
        }
        return end;
    };
    if (handle.kind == Handle::Kind::Scope) {
        std::vector<Shown> shown = scopeEntries(handle);
        for (std::size_t k = first; k < wanted(shown.size()); ++k) {
            const Shown& each = shown[k];
            // Each binding's handle is rooted at its name and owner with an empty path, so
            // expanding it reads the current value.
            Handle inner{Handle::Kind::Container, handle.depth, 0, each.seen.name,
                         each.seen.owner,         {},           {}};
            list.push_back(variable(each.label, each.seen.value, std::move(inner),
                                    each.seen.shadowed ? "" : each.seen.name));
        }
    } else {
        std::optional<Value> value = containerValue(handle);
        // A container that has vanished lists nothing instead of failing.
        if (!value) {
            respond(request, json{{"variables", std::move(list)}});
            return;
        }
        if (value->type() == ValueType::List) {
            std::span<const Value> items = value->items();
            for (std::size_t k = first; k < wanted(items.size()); ++k) {
                Handle inner = handle;
                // A child handle extends the parent's path by one step, so expanding it later
                // reads through the same route.
                inner.path.push_back(ItemStep{k, std::nullopt});
                list.push_back(variable(std::to_string(k), items[k], std::move(inner), ""));
            }
        } else if (value->type() == ValueType::Dict) {
            std::span<const Entries::Entry> entries = value->entries().all();
            for (std::size_t k = first; k < wanted(entries.size()); ++k) {
                Handle inner = handle;
                // The index 0 is not used: a step with a key is always followed by its key.
                inner.path.push_back(ItemStep{0, entries[k].key});
                list.push_back(variable(entries[k].key, entries[k].value, std::move(inner), ""));
            }
        }
    }
    respond(request, json{{"variables", std::move(list)}});
}

// While stopped, evaluates the expression in the chosen frame. While the script is launched or
// running, text typed in the console becomes a line of the script's input. It is queued even if
// the script never reads it.
void Session::evaluate(const json& request, const json& args) {
    std::string expression = args.at("expression").get<std::string>();
    std::string context = args.value("context", "repl");
    if (phase != Phase::Stopped) {
        if (context == "repl" && (phase == Phase::Running || phase == Phase::Launched)) {
            // Not stopped: what is typed in the console is a line for the script's input.
            consoleLines.push_back(std::move(expression));
            respond(request, json{{"result", ""}, {"variablesReference", 0}});
            return;
        }
        fail(request, "the script is not stopped");
        return;
    }
    std::int64_t depth = depthOf(args);
    std::string error;
    std::optional<Value> value = debugger->evaluate(expression, depth, error);
    if (!value) {
        fail(request, error);
        return;
    }
    // The result's handle has no root, so its children come from the snapshot taken now.
    json fields = valueFields(*value, Handle{Handle::Kind::Container, depth, 0, {}, 0, {}, {}});
    // Evaluate answers carry the text under result instead of value.
    fields["result"] = fields["value"];
    fields.erase("value");
    respond(request, std::move(fields));
}

// The new text is evaluated as an expression in the handle's frame. The value is then assigned to
// the binding of a scope, or to a list or dict item under a named root. Containers of evaluated
// values have no root and cannot be set.
void Session::setVariable(const json& request, const json& args) {
    if (!requireStopped(request)) {
        return;
    }
    std::int64_t reference = args.at("variablesReference").get<std::int64_t>();
    std::string name = args.at("name").get<std::string>();
    std::string text = args.at("value").get<std::string>();
    if (reference < 1 || static_cast<std::size_t>(reference) > handles.size()) {
        fail(request, "no such variables reference");
        return;
    }
    Handle handle = handles[static_cast<std::size_t>(reference - 1)];
    std::string error;
    std::optional<Value> value = debugger->evaluate(text, handle.depth, error);
    if (!value) {
        fail(request, error);
        return;
    }
    bool stored = false;
    if (handle.kind == Handle::Kind::Scope) {
        for (const Shown& each : scopeEntries(handle)) {
            // Matching the shown label also finds shadowed bindings by the label the client
            // displays, such as "x (globals)".
            if (each.label == name) {
                stored = debugger->assign(each.seen.name, each.seen.owner, {}, *value);
                break;
            }
        }
    } else if (!handle.root.empty()) {
        std::optional<Value> container = containerValue(handle);
        std::vector<ItemStep> path = handle.path;
        if (container && container->type() == ValueType::List) {
            std::size_t index = 0;
            // A list child's name is its decimal index: "2" gives index 2, while "-1" and "2a" are
            // rejected and nothing is stored.
            auto [end, problem] = std::from_chars(name.data(), name.data() + name.size(), index);
            if (problem == std::errc() && end == name.data() + name.size()) {
                path.push_back(ItemStep{index, std::nullopt});
                stored = debugger->assign(handle.root, handle.rootOwner, path, *value);
            }
        } else if (container && container->type() == ValueType::Dict) {
            path.push_back(ItemStep{0, name});
            stored = debugger->assign(handle.root, handle.rootOwner, path, *value);
        }
    }
    if (!stored) {
        fail(request, "no variable " + name + " to set here");
        return;
    }
    // The answer shows the new value. Its children, if any, come from a snapshot of it.
    Handle inner{Handle::Kind::Container, handle.depth, 0, {}, 0, {}, {}};
    respond(request, valueFields(*value, std::move(inner)));
}

// Outside a stop, continue is still answered with success and steps fail. While stopped, setting
// resumeHow ends the wait in stopped once this handler returns.
void Session::resume(const json& request, Resume how) {
    if (phase != Phase::Stopped) {
        if (how == Resume::Continue) {
            respond(request, json{{"allThreadsContinued", true}});
        } else {
            fail(request, "the script is not stopped");
        }
        return;
    }
    resumeHow = how;
    if (how == Resume::Continue) {
        respond(request, json{{"allThreadsContinued", true}});
    } else {
        respond(request);
    }
}

// Runs on the session thread whenever the debugger stops. It takes the call stack, drops old
// handles, sends the stopped event, then handles requests until a resume, a terminate or a
// disconnect. It returns how to go on; without a resume it is Continue.
Resume Session::stopped(StopReason reason) {
    phase = Phase::Stopped;
    calls = debugger->callStack();
    handles.clear();
    resumeHow.reset();
    const char* why = "step";
    switch (reason) {
    case StopReason::Entry:
        why = "entry";
        break;
    case StopReason::Breakpoint:
        why = "breakpoint";
        break;
    case StopReason::Step:
        why = "step";
        break;
    case StopReason::Pause:
        why = "pause";
        break;
    }
    event("stopped", json{{"reason", why}, {"threadId", kThreadId}, {"allThreadsStopped", true}});
    // Terminate and disconnect end the wait without a resume, so the script can run to its end or
    // be stopped by the debugger.
    while (!resumeHow && !debugger->terminating() && !disconnected) {
        handle(pop());
    }
    phase = Phase::Running;
    // References from this stop must not outlive it.
    handles.clear();
    calls.clear();
    return resumeHow.value_or(Resume::Continue);
}

// Called when the script reads input from the console. It handles requests until an evaluate
// supplies a line, and says once per session how to type one. Terminate or disconnect returns
// false, which the script reads as end of input.
bool Session::consoleLine(std::string& line) {
    while (consoleLines.empty()) {
        if (debugger->terminating() || disconnected) {
            return false;
        }
        if (!toldAboutInput) {
            toldAboutInput = true;
            event("output", json{{"category", "console"},
                                 {"output", "The script waits for a line: type it in the debug "
                                            "console.\n"}});
        }
        handle(pop());
    }
    line = std::move(consoleLines.front());
    consoleLines.pop_front();
    return true;
}

// Runs the script to its end and maps exceptions to exit codes. It flushes the remaining output
// and reports the failure, if any, on stderr. It sends exited unless the run was ended on request,
// then terminated once.
void Session::runScript() {
    phase = Phase::Running;
    int code = kExitRun;
    try {
        debugger->run();
    } catch (const std::bad_alloc&) {
        code = kExitOutOfMemory;
    } catch (const std::length_error&) {
        code = kExitOutOfMemory;
    } catch (const std::logic_error&) {
        code = kExitInternalError;
    }
    try {
        // Output still held by the interpreter is sent before the closing events.
        interp->flushOutput();
    } catch (const std::bad_alloc&) {
        code = kExitOutOfMemory;
    }
    phase = Phase::Ended;
    if (code == kExitOutOfMemory) {
        event("output", json{{"category", "stderr"}, {"output", "marlun: out of memory\n"}});
    } else if (code == kExitInternalError) {
        event("output", json{{"category", "stderr"}, {"output", "marlun: internal error\n"}});
    }
    // A run ended by terminate or disconnect sends no exit code.
    if (!debugger->terminating()) {
        event("exited", json{{"exitCode", code}});
    }
    if (!terminatedSent) {
        terminatedSent = true;
        event("terminated");
    }
}

// The session writes every message through this function, from either thread.
Adapter::Adapter(std::function<void(std::string_view)> write)
    : session(std::make_unique<Session>(std::move(write))) {}

Adapter::~Adapter() = default;

// Runs on the reading thread. Bytes are fed in, then every complete piece is drained, so one read
// may yield several messages or none.
void Adapter::receive(std::string_view bytes) {
    framer.feed(bytes);
    while (std::optional<Framer::Piece> piece = framer.next()) {
        if (piece->malformed) {
            session->rejected(piece->text);
        } else {
            session->accept(piece->text);
        }
    }
}

// Called once the input stream ends or fails; the session then winds down.
void Adapter::inputEnded() {
    session->end();
}

// Blocks on the calling thread until the session disconnects or input ends.
void Adapter::serve() {
    session->serve();
}

int runAdapter() {
    platform::ignoreBrokenPipe();
    // A stop flag that is never raised, so each read waits until data arrives or input ends.
    static const std::atomic<int> kNeverStop{0};
    // The reader is left blocked in its read when the session ends; the process ends with it, so
    // the adapter it feeds is never destroyed.
    static Adapter* adapter = nullptr;
    // The first failed write is kept, and reported under the tools' contract (host/tool.h).
    static std::atomic<int> writeFailure{0};
    // After the first failed write, later messages are dropped and only that first error is kept.
    adapter = new Adapter([](std::string_view message) {
        if (writeFailure.load() == 0) {
            writeFailure = platform::writeAll(platform::Stream::Output, message.data(),
                                              message.size());
        }
    });
    // Reads up to 1 << 16 = 65,536 bytes at a time. A result of zero or less counts as end of
    // input.
    std::thread([] {
        std::vector<char> chunk(1 << 16);
        while (true) {
            long got = platform::readSome(chunk.data(), chunk.size(), kNeverStop);
            if (got <= 0) {
                adapter->inputEnded();
                return;
            }
            adapter->receive(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
        }
    }).detach();
    // Returns after a disconnect or the end of input. The reading thread may still be blocked at
    // that point.
    adapter->serve();
    // The first write error decides the exit code; with none, it is 0.
    if (int error = writeFailure.load(); error != 0) {
        return reportWriteError(error);
    }
    return 0;
}

} // namespace marlun::dap
