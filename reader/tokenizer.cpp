// Splitting source lines into tokens: spaces separate, double quotes group, '#' starts a comment.
#include "interp/interpreter.h"

namespace marlun {

void Program::appendSourceLine(std::string_view source) {
    // The current token is built in place at the end of `bytes`.
    std::size_t firstToken = tokenEnds.size();
    std::size_t tokenStart = bytes.size();
    bool quoted = false;
    auto finishToken = [&] {
        tokenEnds.push_back(bytes.size());
        tokenStart = bytes.size();
    };
    for (char c : source) {
        if (c == '#' && !quoted) {
            break; // the rest of the line is a comment
        }
        if (c == '"') {
            quoted = !quoted;
            if (!quoted) {
                finishToken(); // a closing quote ends a token, even an empty one
            }
        } else if (c == ' ' && !quoted) {
            if (bytes.size() > tokenStart) {
                finishToken();
            }
        } else {
            bytes += c;
        }
    }
    if (bytes.size() > tokenStart) {
        finishToken();
    }
    if (tokenEnds.size() > firstToken) {
        lineEnds.push_back(tokenEnds.size());
    }
}

void Program::appendLine(const TokenLine& tokens) {
    if (tokens.empty()) {
        return;
    }
    for (const std::string& token : tokens) {
        bytes += token;
        tokenEnds.push_back(bytes.size());
    }
    lineEnds.push_back(tokenEnds.size());
}

TokenLine Program::line(std::size_t index) const {
    TokenLine tokens;
    for (std::size_t i = 0; i < lineSize(index); ++i) {
        tokens.emplace_back(token(index, i));
    }
    return tokens;
}

TokenLine Interpreter::tokenizeLine(std::string_view line) const {
    Program program;
    program.appendSourceLine(line);
    return program.empty() ? TokenLine{} : program.line(0);
}

Program Interpreter::tokenizeProgram(std::span<const std::string_view> lines) const {
    Program program;
    for (std::string_view line : lines) {
        program.appendSourceLine(line);
    }
    return program;
}

} // namespace marlun
