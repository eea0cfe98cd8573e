// Reading a whole script for the tools, with the same lexer and block gathering as the
// interpreter.
#include "reader/source.h"

#include "reader/lexer.h"

namespace marlun {

SourceFile::SourceFile(std::string text) : source(std::move(text)) {
    std::vector<std::string_view> split = splitSourceLines(source);
    lines.reserve(split.size());
    std::vector<Statement> statements;
    std::string scratch;
    for (std::size_t i = 0; i < split.size(); ++i) {
        std::size_t before = tokens.size();
        auto wordsBefore = static_cast<std::uint32_t>(columns.size() / 2);
        tokens.appendSourceLine(split[i], static_cast<std::uint32_t>(i + 1), &columns);
        SourceLine line{split[i], static_cast<std::uint32_t>(split[i].size()), kNoLine};
        // The comment column comes from a second walk only on lines that have a '#'.
        if (split[i].find('#') != std::string_view::npos) {
            scratch.clear();
            line.comment = static_cast<std::uint32_t>(
                scanLine(split[i], scratch, [](std::size_t, std::uint32_t, std::uint32_t) {}));
        }
        if (tokens.size() > before) {
            line.programLine = static_cast<std::uint32_t>(before);
            firstWord.push_back(wordsBefore);
            statements.push_back(statementOf(tokens, before));
        }
        lines.push_back(line);
    }
    structure = BlockStructure(std::move(statements));
    layout = buildOutline(structure);
}

} // namespace marlun
