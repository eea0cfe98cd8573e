// The playground's entry points: the checker, the formatter and the interpreter of one module,
// called from JavaScript with a script's bytes in the module's memory. Answers are JSON texts (or
// the plain documentation of a code) left in one buffer that JavaScript reads through
// marlun_answer and marlun_answer_size. A run talks to its console through three functions the
// host supplies (web/host.js): output, input and pauses all block the worker the run is on.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "check/checker.h"
#include "format/formatter.h"
#include "interp/interpreter.h"
#include "reader/source.h"
#include "reader/statements.h"

extern "C" {
// Writes every byte to the console, waiting while it cannot take more; false once the run is
// stopped (the bytes are then dropped).
bool marlun_host_write(const char* data, std::size_t size);
// Waits for input and copies at most size bytes of it: the count, 0 at the end of input, -1
// when the run is stopped.
long marlun_host_read(char* data, std::size_t size);
// Pauses for the given milliseconds, or until the run is stopped: false when it was.
bool marlun_host_sleep(std::int32_t milliseconds);
}

namespace {

std::string answer;

// Raised by the host's functions when they find the run stopped; the interpreter then ends at
// its next loop pass, call, wait or input. A loop that never calls out is ended by the host.
std::atomic<int> stopFlag{0};

class HostOutput : public std::streambuf {
  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        if (count > 0 && !marlun_host_write(bytes, static_cast<std::size_t>(count))) {
            stopFlag.store(1);
        }
        // A stopped run's output is dropped without failing it: the run ends as interrupted.
        return count;
    }
};

class HostInput : public std::streambuf {
  protected:
    int_type underflow() override {
        if (gptr() < egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        long got = marlun_host_read(block, sizeof block);
        if (got <= 0) {
            if (got < 0) {
                stopFlag.store(1);
            }
            return traits_type::eof();
        }
        setg(block, block, block + got);
        return traits_type::to_int_type(*gptr());
    }

  private:
    char block[4096];
};

void sleepThroughHost(std::int32_t milliseconds) {
    if (!marlun_host_sleep(milliseconds)) {
        stopFlag.store(1);
    }
}

void appendJson(std::string& out, std::string_view text) {
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

const char* finish(std::string text) {
    answer = std::move(text);
    return answer.c_str();
}

} // namespace

extern "C" {

// Where the last answer lies and how long it is.
const char* marlun_answer() {
    return answer.data();
}
std::size_t marlun_answer_size() {
    return answer.size();
}

// Every finding of the script, as a JSON array of {line, column, endColumn, severity, code,
// message, replacement?}; lines and columns as the checker counts them (bytes, from 1).
const char* marlun_check(const char* source, std::size_t size) {
    std::string out = "[";
    try {
        marlun::SourceFile file{std::string(source, size)};
        bool first = true;
        for (const marlun::Finding& finding : marlun::checkScript(file)) {
            out += first ? "{" : ",{";
            first = false;
            out += "\"line\":" + std::to_string(finding.line);
            out += ",\"column\":" + std::to_string(finding.column);
            out += ",\"endColumn\":" + std::to_string(finding.endColumn);
            out += ",\"severity\":";
            appendJson(out, marlun::severityName(finding.severity));
            out += ",\"code\":";
            appendJson(out, finding.code);
            out += ",\"message\":";
            appendJson(out, finding.message);
            if (finding.replacement) {
                out += ",\"replacement\":";
                appendJson(out, *finding.replacement);
            }
            out += '}';
        }
    } catch (const std::exception&) {
        return finish("[]"); // out of memory: no findings rather than a dead page
    }
    out += ']';
    return finish(std::move(out));
}

// The script in the one layout, as JSON {text, notes: [{line, message}]}.
const char* marlun_format(const char* source, std::size_t size) {
    try {
        marlun::SourceFile file{std::string(source, size)};
        marlun::FormatResult result = marlun::formatScript(file);
        std::string out = "{\"text\":";
        appendJson(out, result.text);
        out += ",\"notes\":[";
        bool first = true;
        for (const marlun::FormatNote& note : result.notes) {
            out += first ? "{" : ",{";
            first = false;
            out += "\"line\":" + std::to_string(note.line) + ",\"message\":";
            appendJson(out, note.message);
            out += '}';
        }
        out += "]}";
        return finish(std::move(out));
    } catch (const std::exception&) {
        return finish("null");
    }
}

// The statement table, as JSON [{keyword, form, summary, block}], block one of "opens",
// "splits", "closes", "matching" or "".
const char* marlun_statements() {
    std::string out = "[";
    bool first = true;
    for (const marlun::StatementForm& form : marlun::kStatementForms) {
        out += first ? "{\"keyword\":" : ",{\"keyword\":";
        first = false;
        appendJson(out, form.keyword);
        out += ",\"form\":";
        appendJson(out, form.form);
        out += ",\"summary\":";
        appendJson(out, form.summary);
        out += ",\"block\":";
        switch (form.block) {
        case marlun::BlockRole::Opens:
            out += "\"opens\"";
            break;
        case marlun::BlockRole::Splits:
            out += "\"splits\"";
            break;
        case marlun::BlockRole::Closes:
            out += "\"closes\"";
            break;
        case marlun::BlockRole::Matching:
            out += "\"matching\"";
            break;
        case marlun::BlockRole::None:
            out += "\"\"";
            break;
        }
        out += '}';
    }
    out += ']';
    return finish(std::move(out));
}

// Runs a script on the host's console: 0 finished, 1 out of memory, 2 stopped, 3 internal error,
// 4 calls nested too deeply.
// With terminal, output arrives line by line and clear writes the sequence that clears a
// terminal; without, it arrives as the interpreter buffers it and clear writes nothing, as with a
// redirected standard output.
int marlun_run(const char* source, std::size_t size, bool terminal, std::size_t maxTextSize) {
    stopFlag.store(0);
    HostOutput outBuffer;
    HostInput inBuffer;
    std::ostream out(&outBuffer);
    std::istream in(&inBuffer);
    marlun::RunStatus status = marlun::RunStatus::InternalError;
    try {
        status = marlun::runScript(std::string_view(source, size), in, out,
                                   marlun::RunOptions{.terminal = terminal,
                                                      .maxTextSize = maxTextSize,
                                                      .interrupt = &stopFlag,
                                                      .sleep = &sleepThroughHost});
    } catch (const std::exception&) {
        status = marlun::RunStatus::OutOfMemory; // only reading the script throws
    }
    switch (status) {
    case marlun::RunStatus::Finished:
    case marlun::RunStatus::BudgetSpent:
        return 0;
    case marlun::RunStatus::OutOfMemory:
        return 1;
    case marlun::RunStatus::Interrupted:
    case marlun::RunStatus::OutputFailed:
        return 2;
    case marlun::RunStatus::CallsTooDeep:
        return 4;
    case marlun::RunStatus::InternalError:
        break;
    }
    return 3;
}

} // extern "C"
