// Splitting a script into lines and its lines into tokens.
#include "reader/lexer.h"
#include "reader/program.h"

#include <cstdint>
#include <stdexcept>

namespace marlun {

namespace {
std::uint32_t offset(std::size_t value) {
    if (value > UINT32_MAX) {
        throw std::length_error("script too large");
    }
    return static_cast<std::uint32_t>(value);
}
} // namespace

void Program::appendSourceLine(std::string_view source, std::uint32_t number,
                               std::vector<std::uint32_t>* columns) {
    std::size_t firstToken = tokenEnds.size();
    scanLine(source, bytes, [&](std::size_t textEnd, std::uint32_t begin, std::uint32_t end) {
        tokenEnds.push_back(offset(textEnd));
        if (columns != nullptr) {
            columns->push_back(begin);
            columns->push_back(end);
        }
    });
    if (tokenEnds.size() > firstToken) {
        lineEnds.push_back(offset(tokenEnds.size()));
        sourceLines.push_back(number);
    }
}

void Program::appendLine(const TokenLine& tokens) {
    if (tokens.empty()) {
        return;
    }
    for (const std::string& token : tokens) {
        bytes += token;
        tokenEnds.push_back(offset(bytes.size()));
    }
    lineEnds.push_back(offset(tokenEnds.size()));
    sourceLines.push_back(0);
}

TokenLine Program::line(std::size_t index) const {
    TokenLine tokens;
    for (std::size_t i = 0; i < lineSize(index); ++i) {
        tokens.emplace_back(token(index, i));
    }
    return tokens;
}

std::vector<std::string_view> splitSourceLines(std::string_view text) {
    std::vector<std::string_view> lines;
    forEachSourceLine(text, [&](std::string_view line) { lines.push_back(line); });
    return lines;
}

Statement statementOf(const Program& program, std::size_t line) {
    std::size_t words = program.lineSize(line);
    return lineStatement(program.token(line, 0), words,
                         words > 3 ? program.token(line, 3) : std::string_view{});
}

} // namespace marlun
