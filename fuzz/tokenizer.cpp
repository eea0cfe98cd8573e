// Tokenizes arbitrary bytes, as one line and as a whole script, and checks the lexical rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "interp/interpreter.h"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// The rules in their plainest form, one byte at a time: a quote toggles and a closing quote always
// ends a token, a space outside quotes ends a non-empty one, '#' outside quotes ends the line.
marlun::TokenLine plainTokens(std::string_view line) {
    marlun::TokenLine tokens;
    std::string current;
    bool quoted = false;
    for (char c : line) {
        if (c == '#' && !quoted) {
            break;
        }
        if (c == '"') {
            quoted = !quoted;
            if (!quoted) {
                tokens.push_back(current);
                current.clear();
            }
        } else if (c == ' ' && !quoted) {
            if (!current.empty()) {
                tokens.push_back(current);
                current.clear();
            }
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        tokens.push_back(current);
    }
    return tokens;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::istringstream input;
    static std::ostringstream output;
    static const marlun::Interpreter interpreter(input, output);

    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    marlun::TokenLine tokens = interpreter.tokenizeLine(bytes);
    std::size_t kept = 0;
    for (const std::string& token : tokens) {
        check(token.find('"') == std::string::npos);
        // Only a quoted run makes an empty token, or one holding a space.
        check(bytes.find('"') != std::string_view::npos ||
              (!token.empty() && token.find(' ') == std::string::npos));
        kept += token.size();
    }
    check(kept <= size);
    check(tokens == plainTokens(bytes));

    // As a script: the lines, put back together with their line ends, give the bytes again.
    std::vector<std::string_view> lines = marlun::splitSourceLines(bytes);
    std::size_t at = 0;
    for (std::string_view line : lines) {
        check(line.find('\n') == std::string_view::npos);
        check(bytes.substr(at, line.size()) == line);
        at += line.size();
        if (bytes.substr(at, 2) == "\r\n") {
            ++at;
        }
        if (at < size) {
            check(bytes[at] == '\n');
            ++at;
        }
    }
    check(at == size);

    // Lines without tokens are dropped, the others keep their tokens in order.
    marlun::Program program = interpreter.tokenizeProgram(lines);
    std::size_t next = 0;
    for (std::string_view line : lines) {
        marlun::TokenLine lineTokens = interpreter.tokenizeLine(line);
        if (lineTokens.empty()) {
            continue;
        }
        check(next < program.size());
        check(program.line(next) == lineTokens);
        ++next;
    }
    check(next == program.size());
    return 0;
}
