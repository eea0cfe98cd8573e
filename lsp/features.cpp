// Answers about a document, worked out from the front end, the checker and the formatter.
#include "lsp/features.h"

#include <algorithm>
#include <string_view>

#include "format/formatter.h"
#include "reader/lexer.h"
#include "reader/operators.h"
#include "reader/statements.h"

namespace marlun {

namespace {

// Protocol enumerations used here.
constexpr int kSymbolFunction = 12;
constexpr int kSymbolVariable = 13;
constexpr int kCompletionFunction = 3;
constexpr int kCompletionVariable = 6;
constexpr int kCompletionKeyword = 14;
constexpr int kCompletionOperator = 24;
constexpr int kSnippetFormat = 2;

// Word 0 is the statement's keyword, and a line with no statement gives no roles, so both read as
// Unread. Any other word takes the role its index has in the statement's form.
WordRole roleOf(const SourceFile& file, WordRef word) {
    Statement statement = file.statement(word.programLine);
    if (statement == Statement::None || word.word == 0) {
        return WordRole::Unread;
    }
    return statementForm(statement).role(word.word);
}

// Roles in which a word names a variable or is read as one.
bool variableRole(WordRole role) {
    switch (role) {
    case WordRole::Target:
    case WordRole::Operand:
    case WordRole::Container:
    case WordRole::Expression:
    case WordRole::Left:
    case WordRole::Right:
    case WordRole::Parameters:
    case WordRole::Arguments:
        return true;
    case WordRole::Unread:
    case WordRole::Comparison:
    case WordRole::FunctionName:
    case WordRole::CallWord:
        return false;
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

// Roles in which a word gives a variable its value.
bool assigningRole(WordRole role) {
    return role == WordRole::Target || role == WordRole::Container || role == WordRole::Parameters;
}

// Linear search by name; when several functions share a name, the first in the model's order is
// returned.
const FunctionInfo* findFunction(const ScriptModel& model, std::string_view name) {
    auto it = std::find_if(model.functions.begin(), model.functions.end(),
                           [&](const FunctionInfo& f) { return f.name == name; });
    return it == model.functions.end() ? nullptr : &*it;
}

const VariableInfo* findVariable(const ScriptModel& model, std::string_view name) {
    auto it = std::find_if(model.variables.begin(), model.variables.end(),
                           [&](const VariableInfo& v) { return v.name == name; });
    return it == model.variables.end() ? nullptr : &*it;
}

// The word at the params' position, with the document's script read.
std::optional<WordRef> wordAtParams(Document& document, const Json& params,
                                    const ClientFeatures& client) {
    // readPosition throws InvalidParams for a coordinate that is not a whole number from 0. The
    // client's line and character become a byte offset in the encoding agreed with the client.
    Position position = readPosition(params.at("position"));
    return document.wordAt(document.text().offsetAt(position, client.encoding));
}

Json locationJson(Document& document, ByteRange bytes, const ClientFeatures& client) {
    return {{"uri", document.uri()}, {"range", rangeJson(document, bytes, client.encoding)}};
}

// The word of a line that gives `name` its value: the first in an assigning role, else the
// line's first word.
WordRef assigningWord(const SourceFile& file, std::uint32_t programLine, std::string_view name) {
    // Starts at word 1 because word 0 is the keyword. A line where the name takes no assigning
    // role falls back to word 0, so the caller still gets a place on that line.
    for (std::uint32_t w = 1; w < file.wordCount(programLine); ++w) {
        WordRef word{programLine, w};
        if (file.word(programLine, w) == name && assigningRole(roleOf(file, word))) {
            return word;
        }
    }
    return {programLine, 0};
}

// Every word read in the name's sense: as the function, or as the variable.
std::vector<WordRef> wordsNaming(const SourceFile& file, std::string_view name, bool function) {
    // Scans every program line that has a statement, from word 1. The `function` flag picks
    // FunctionName or the variable roles, so a function and a variable with the same name are kept
    // apart.
    std::vector<WordRef> found;
    for (std::uint32_t line = 0; line < file.program().size(); ++line) {
        if (file.statement(line) == Statement::None) {
            continue;
        }
        for (std::uint32_t w = 1; w < file.wordCount(line); ++w) {
            if (file.word(line, w) != name) {
                continue;
            }
            WordRole role = roleOf(file, {line, w});
            if (function ? role == WordRole::FunctionName : variableRole(role)) {
                found.push_back({line, w});
            }
        }
    }
    return found;
}

// Each word gets a leading space, so the result starts with a space unless it is empty: {"a", "b"}
// gives " a b". signature relies on this, and documentSymbols strips the first character.
std::string joinWords(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        out += ' ';
        out += word;
    }
    return out;
}

std::string signature(const FunctionInfo& function) {
    return "def " + function.name + joinWords(function.params);
}

// Linear search over the checker's codes; an unknown code gives nullptr.
const CodeInfo* codeInfo(std::string_view code) {
    for (const CodeInfo& info : checkCodes()) {
        if (info.code == code) {
            return &info;
        }
    }
    return nullptr;
}

Json diagnosticJson(Document& document, const Finding& finding, const ClientFeatures& client) {
    // Findings count lines and columns from 1, while the protocol counts from 0. A 0 is kept at 0
    // so the subtraction never wraps. Errors map to 1 and warnings to 2; every other severity maps
    // to 3.
    std::uint32_t line = finding.line == 0 ? 0 : finding.line - 1;
    std::uint32_t column = finding.column == 0 ? 0 : finding.column - 1;
    std::uint32_t endColumn = finding.endColumn == 0 ? 0 : finding.endColumn - 1;
    int severity = finding.severity == Severity::Error     ? 1
                   : finding.severity == Severity::Warning ? 2
                                                           : 3;
    Json diagnostic = {
        {"range",
         rangeJson(document, document.lineBytes(line, column, endColumn), client.encoding)},
        {"severity", severity},
        {"code", finding.code},
        {"source", "marlun-check"},
        {"message", displayText(finding.message)},
    };
    // The code's whole page comes with a hover over the finding; here only where to find it.
    if (const CodeInfo* info = codeInfo(finding.code)) {
        diagnostic["data"] = {{"summary", info->summary},
                              {"explain", "marlun-check --explain " + finding.code}};
    }
    return diagnostic;
}

// The words of a line before the cursor, and which of them the cursor is in or after.
struct LinePrefix {
    std::vector<std::string> words;
    std::size_t current = 0; // index of the word the cursor is in, or of the word it starts
    bool inComment = false;
};

// Each scanLine callback cuts a word from `text`, ending at its first argument and starting at the
// previous cut, and records its last argument as where the word ended in the prefix. A comment
// start before the prefix's end puts the cursor in a comment.
LinePrefix readPrefix(std::string_view prefix) {
    LinePrefix out;
    std::string text;
    std::size_t start = 0;
    std::size_t lastEnd = std::string_view::npos;
    std::size_t comment =
        scanLine(prefix, text, [&](std::size_t textEnd, std::uint32_t, std::uint32_t end) {
            out.words.push_back(text.substr(start, textEnd - start));
            start = textEnd;
            lastEnd = end;
        });
    out.inComment = comment < prefix.size();
    // The cursor is in the last word when that word ends exactly at the cursor and the prefix does
    // not end in '"'; otherwise it starts a new word. For example, "set x" gives current 1 and
    // "set x " gives current 2.
    bool touching = lastEnd == prefix.size() && !prefix.empty() && prefix.back() != '"';
    out.current = touching ? out.words.size() - 1 : out.words.size();
    return out;
}

// Puts a backslash before '$', '}' and '\\', the characters that snippet syntax reads specially.
std::string escapeSnippet(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '$' || c == '}' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// "NAME = EXPRESSION" -> "${1:NAME} = ${2:EXPRESSION}": placeholders are the upper-case words.
std::string snippetOf(const StatementForm& form) {
    std::string out = escapeSnippet(form.keyword);
    int next = 1;
    std::size_t at = 0;
    // Words are split at single spaces, and the last word runs to the end of the form.
    while (at < form.form.size()) {
        std::size_t end = form.form.find(' ', at);
        std::string_view word =
            form.form.substr(at, end == std::string_view::npos ? end : end - at);
        at = end == std::string_view::npos ? form.form.size() : end + 1;
        std::string_view name = word;
        // Leading '[' and trailing '.' or ']' are stripped before the upper-case test, so "[NAME]"
        // and "NAME..." both become a placeholder named NAME.
        while (!name.empty() && (name.front() == '[')) {
            name.remove_prefix(1);
        }
        while (!name.empty() && (name.back() == '.' || name.back() == ']')) {
            name.remove_suffix(1);
        }
        bool placeholder = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || c == '_';
        });
        out += ' ';
        if (placeholder) {
            out += "${" + std::to_string(next++) + ":" + escapeSnippet(name) + "}";
        } else if (word != "...") {
            out += escapeSnippet(word);
        }
    }
    // Trims the spaces left by dropped "..." words at the end.
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

// One item per statement form, in table order. sortText pads to two digits so that string sorting
// keeps that order: form 7 gets "07" and sorts before "10". A snippet is offered only when the
// client takes snippets and the form is not "...".
Json keywordItems(const ClientFeatures& client) {
    Json items = Json::array();
    int order = 0;
    for (const StatementForm& form : kStatementForms) {
        std::string shown = std::string(form.keyword);
        if (!form.form.empty()) {
            shown += ' ';
            shown += form.form;
        }
        Json item = {
            {"label", form.keyword},
            {"labelDetails", {{"detail", form.form.empty() ? "" : " " + std::string(form.form)}}},
            {"kind", kCompletionKeyword},
            {"detail", shown},
            {"documentation", form.summary},
            {"filterText", form.keyword},
            {"sortText", (order < 10 ? "0" : "") + std::to_string(order)},
        };
        ++order;
        if (client.snippets && form.form != "...") {
            item["insertText"] = snippetOf(form);
            item["insertTextFormat"] = kSnippetFormat;
        } else {
            item["insertText"] = form.keyword;
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Functions defined more than once are offered once, with the first definition's signature. `seen`
// holds views of names in `model`.
Json functionItems(const ScriptModel& model) {
    Json items = Json::array();
    std::vector<std::string_view> seen;
    for (const FunctionInfo& function : model.functions) {
        if (std::find(seen.begin(), seen.end(), function.name) != seen.end()) {
            continue;
        }
        seen.push_back(function.name);
        items.push_back({{"label", function.name},
                         {"kind", kCompletionFunction},
                         {"detail", signature(function)}});
    }
    return items;
}

// One item per variable in the model, with its kind as the detail.
Json variableItems(const ScriptModel& model) {
    Json items = Json::array();
    for (const VariableInfo& variable : model.variables) {
        items.push_back(
            {{"label", variable.name}, {"kind", kCompletionVariable}, {"detail", variable.kind}});
    }
    return items;
}

Json comparisonItems() {
    Json items = Json::array();
    for (const auto& comparison : kComparisons) {
        items.push_back({{"label", comparison.token}, {"kind", kCompletionOperator}});
    }
    return items;
}

// Filled in member by member, not from a braced list: GCC 12 destroys an element of a braced list
// out of its scope when an allocation fails while the list is being built.
Json markup(const ClientFeatures& client, const std::string& markdown, const std::string& plain) {
    Json result = Json::object();
    result["kind"] = client.markdown ? "markdown" : "plaintext";
    result["value"] = client.markdown ? markdown : plain;
    return result;
}

// Shows at most five source line numbers, counted from 1, then ", ..." when there are more. For
// example, seven lines give "3, 8, 12, 20, 21, ...".
std::string lineList(Document& document, const std::vector<std::uint32_t>& programLines) {
    std::string out;
    std::size_t shown = std::min<std::size_t>(programLines.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += std::to_string(document.script().sourceIndex(programLines[i]) + 1);
    }
    if (programLines.size() > shown) {
        out += ", ...";
    }
    return out;
}

} // namespace

std::int64_t readInteger(const Json& value, std::int64_t low, std::int64_t high) {
    if (value.is_number_float()) {
        // Converting a double out of the type's range is undefined: clamp first.
        double number = value.get<double>();
        // A NaN is the only value that differs from itself, and it reads as low. The bounds are
        // checked before the cast, so only values strictly inside the range are converted: 5e20
        // gives high.
        return number != number                      ? low
               : number <= static_cast<double>(low)  ? low
               : number >= static_cast<double>(high) ? high
                                                     : static_cast<std::int64_t>(number);
    }
    // An unsigned value at or above `high` is returned as `high` before any cast, since a value
    // above the signed maximum would wrap. Smaller values are raised to `low`.
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() >= static_cast<std::uint64_t>(high)
                   ? high
                   : std::max(low, static_cast<std::int64_t>(value.get<std::uint64_t>()));
    }
    return std::clamp(value.get<std::int64_t>(), low, high); // throws for a non-number
}

Position readPosition(const Json& position) {
    auto coordinate = [&](const char* name) {
        const Json& value = position.at(name);
        // Only a non-negative integer is accepted, so 3.0 and -1 both throw. It is then clamped to
        // 32 bits.
        if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
            throw InvalidParams(std::string("a position's ") + name +
                                " is a whole number from 0");
        }
        return static_cast<std::uint32_t>(readInteger(value, 0, UINT32_MAX));
    };
    return {coordinate("line"), coordinate("character")};
}

Json positionJson(Position position) {
    return {{"line", position.line}, {"character", position.character}};
}

// Both ends are converted from bytes to line and character in the client's encoding.
Json rangeJson(const Document& document, ByteRange bytes, PositionEncoding encoding) {
    return {{"start", positionJson(document.text().positionAt(bytes.begin, encoding))},
            {"end", positionJson(document.text().positionAt(bytes.end, encoding))}};
}

Json diagnosticsOf(Document& document, const ClientFeatures& client) {
    Json out = Json::array();
    for (const Finding& finding : document.findings()) {
        out.push_back(diagnosticJson(document, finding, client));
    }
    return out;
}

// Gives null for no word or for the keyword. A function name gives every def line of that name,
// since a name may be defined more than once. A variable gives the assigning word on the first
// line that gives it a value.
Json findDefinition(Document& document, const Json& params, const ClientFeatures& client) {
    std::optional<WordRef> word = wordAtParams(document, params, client);
    if (!word || word->word == 0) {
        return nullptr;
    }
    const SourceFile& file = document.script();
    std::string_view name = file.word(word->programLine, word->word);
    WordRole role = roleOf(file, *word);
    const ScriptModel& model = document.model();
    if (role == WordRole::FunctionName) {
        Json locations = Json::array();
        for (const FunctionInfo& function : model.functions) {
            if (function.name == name && function.defLine < file.program().size()) {
                locations.push_back(
                    locationJson(document, document.wordBytes({function.defLine, 1}), client));
            }
        }
        // null when no def line of that name lies within the program.
        return locations.empty() ? Json(nullptr) : locations;
    }
    const VariableInfo* variable = variableRole(role) ? findVariable(model, name) : nullptr;
    if (!variable || variable->assignedAt.empty() ||
        variable->assignedAt.front() >= file.program().size()) {
        return nullptr;
    }
    WordRef at = assigningWord(file, variable->assignedAt.front(), name);
    return locationJson(document, document.wordBytes(at), client);
}

// The declaration is the name word of the first def line of that name, or the variable's first
// assigning word. It is left out unless the client asks for it. Other def lines of the same name
// are still listed as references.
Json findReferences(Document& document, const Json& params, const ClientFeatures& client) {
    std::optional<WordRef> word = wordAtParams(document, params, client);
    if (!word || word->word == 0) {
        return nullptr;
    }
    const SourceFile& file = document.script();
    std::string_view name = file.word(word->programLine, word->word);
    WordRole role = roleOf(file, *word);
    bool function = role == WordRole::FunctionName;
    // Only words read as a function or a variable have references; keywords and comparisons give
    // null.
    if (!function && !variableRole(role)) {
        return nullptr;
    }
    bool withDeclaration =
        params.contains("context") && params["context"].value("includeDeclaration", false);
    // The declaration: a def line's name, or where the variable is first given a value.
    std::optional<WordRef> declaration;
    const ScriptModel& model = document.model();
    if (function) {
        if (const FunctionInfo* info = findFunction(model, name);
            info && info->defLine < file.program().size()) {
            declaration = WordRef{info->defLine, 1};
        }
    } else if (const VariableInfo* info = findVariable(model, name);
               info && !info->assignedAt.empty() &&
               info->assignedAt.front() < file.program().size()) {
        declaration = assigningWord(file, info->assignedAt.front(), name);
    }
    Json locations = Json::array();
    for (WordRef ref : wordsNaming(file, name, function)) {
        bool isDeclaration = declaration && declaration->programLine == ref.programLine &&
                             declaration->word == ref.word;
        if (withDeclaration || !isDeclaration) {
            locations.push_back(locationJson(document, document.wordBytes(ref), client));
        }
    }
    return locations;
}

// A function is skipped when its def line is past the program or has no name word. Its range runs
// from the keyword to the end of its block's last source line; UINT32_MAX is clamped to that
// line's end.
Json documentSymbols(Document& document, const Json& /*params*/, const ClientFeatures& client) {
    const SourceFile& file = document.script();
    const ScriptModel& model = document.model();
    auto programSize = static_cast<std::uint32_t>(file.program().size());
    Json symbols = Json::array();
    for (const FunctionInfo& function : model.functions) {
        std::uint32_t def = function.defLine;
        if (def >= programSize || file.wordCount(def) < 2) {
            continue;
        }
        Block block = file.blocks().gather(def, programSize);
        // When the block stops at BlockStop::End, block.end itself is taken as the last line.
        // Otherwise the last line is the one before block.end, or the def line when the block is
        // empty.
        std::uint32_t last = block.stop == BlockStop::End ? block.end
                             : block.end > block.begin    ? block.end - 1
                                                          : def;
        last = std::min(last, programSize - 1);
        std::uint32_t lastSource = file.sourceIndex(last);
        ByteRange whole{document.wordBytes({def, 0}).begin,
                        document.lineBytes(lastSource, 0, UINT32_MAX).end};
        ByteRange name = document.wordBytes({def, 1});
        // Clients without hierarchical symbols get flat entries with a location. The others get
        // nested entries whose children are the parameter words from index 2.
        if (!client.hierarchicalSymbols) {
            symbols.push_back({{"name", function.name},
                               {"kind", kSymbolFunction},
                               {"location", locationJson(document, whole, client)}});
            continue;
        }
        Json children = Json::array();
        for (std::uint32_t w = 2; w < file.wordCount(def); ++w) {
            Json range = rangeJson(document, document.wordBytes({def, w}), client.encoding);
            children.push_back({{"name", std::string(file.word(def, w))},
                                {"kind", kSymbolVariable},
                                {"detail", "parameter"},
                                {"range", range},
                                {"selectionRange", range}});
        }
        symbols.push_back(
            {{"name", function.name},
             {"detail", joinWords(function.params).substr(function.params.empty() ? 0 : 1)},
             {"kind", kSymbolFunction},
             {"range", rangeJson(document, whole, client.encoding)},
             {"selectionRange", rangeJson(document, name, client.encoding)},
             {"children", std::move(children)}});
    }
    return symbols;
}

Json hoverAt(Document& document, const Json& params, const ClientFeatures& client) {
    std::optional<WordRef> word = wordAtParams(document, params, client);
    if (!word) {
        return nullptr;
    }
    const SourceFile& file = document.script();
    const ScriptModel& model = document.model();
    std::string_view name = file.word(word->programLine, word->word);
    WordRole role = roleOf(file, *word);
    std::string code; // shown as code
    std::string prose;
    // The keyword shows its statement's whole form and summary. A function name shows its
    // signature and def line, or says no such function is defined. A variable name shows its kind,
    // where it is given values, and the function when it is a parameter.
    if (word->word == 0) {
        Statement statement = file.statement(word->programLine);
        if (statement != Statement::None) {
            const StatementForm& form = statementForm(statement);
            code =
                std::string(form.keyword) + (form.form.empty() ? "" : " ") + std::string(form.form);
            prose = std::string(form.summary);
        }
    } else if (role == WordRole::FunctionName) {
        if (const FunctionInfo* function = findFunction(model, name)) {
            code = signature(*function);
            prose = function->params.empty() ? "a function without parameters"
                                             : "parameters:" + joinWords(function->params);
            prose += "; defined on line " + lineList(document, {function->defLine});
        } else {
            prose = "no function of this name is defined";
        }
    } else if (variableRole(role)) {
        if (const VariableInfo* variable = findVariable(model, name)) {
            code = "variable " + variable->name;
            prose = "holds: " + variable->kind;
            if (!variable->assignedAt.empty()) {
                prose += "; given a value on line" +
                         std::string(variable->assignedAt.size() > 1 ? "s " : " ") +
                         lineList(document, variable->assignedAt);
            }
            if (role == WordRole::Parameters) {
                prose += "; a parameter of " + std::string(file.word(word->programLine, 1));
            }
        }
    }
    // Findings on this word, with what the checker says of their code.
    ByteRange bytes = document.wordBytes(*word);
    // Findings count lines from 1, hence the +1. The overlap test uses inclusive ends, so a
    // finding that only touches the word's edge is still shown.
    std::uint32_t sourceLine = file.sourceIndex(word->programLine) + 1;
    for (const Finding& finding : document.findings()) {
        ByteRange at = document.lineBytes(finding.line == 0 ? 0 : finding.line - 1,
                                          finding.column == 0 ? 0 : finding.column - 1,
                                          finding.endColumn == 0 ? 0 : finding.endColumn - 1);
        if (finding.line != sourceLine || at.end < bytes.begin || at.begin > bytes.end) {
            continue;
        }
        prose += prose.empty() ? "" : "\n\n";
        prose += finding.code + ": " + finding.message;
        if (const CodeInfo* info = codeInfo(finding.code); info && !info->documentation.empty()) {
            prose += "\n\n" + std::string(info->documentation);
        }
    }
    // Nothing to say about the word gives null. Markdown puts the code in a fenced block above the
    // prose.
    if (code.empty() && prose.empty()) {
        return nullptr;
    }
    std::string markdown = code.empty() ? prose : "```marlun\n" + code + "\n```\n" + prose;
    std::string plain = code.empty() ? prose : code + "\n" + prose;
    return {{"contents", markup(client, markdown, plain)},
            {"range", rangeJson(document, bytes, client.encoding)}};
}

Json completeAt(Document& document, const Json& params, const ClientFeatures& client) {
    Position position = readPosition(params.at("position"));
    const TextDocument& text = document.text();
    // A line past the end, or a cursor inside a comment, gets no items; a cursor on the first word
    // gets the keywords.
    if (position.line >= text.lineCount()) {
        return Json::array();
    }
    std::string_view line = text.lineText(position.line);
    std::size_t column = byteColumn(line, position.character, client.encoding);
    LinePrefix prefix = readPrefix(line.substr(0, column));
    if (prefix.inComment) {
        return Json::array();
    }
    if (prefix.current == 0) {
        return keywordItems(client);
    }
    const std::vector<std::string>& words = prefix.words;
    // For example, "set x" with the cursor touching x has 2 words and current 1, so the statement
    // is guessed for max(2, 2) + 1 = 3 words.
    std::string_view fourth = words.size() > 3 ? std::string_view(words[3]) : std::string_view();
    // The line will have at least one word more than the one being written.
    Statement statement =
        lineStatement(words[0], std::max(words.size(), prefix.current + 1) + 1, fourth);
    if (statement == Statement::None) {
        return Json::array();
    }
    const ScriptModel& model = document.model();
    // The role at the cursor's word picks the list. Parameter words are new names, so no variables
    // are offered there.
    WordRole role = statementForm(statement).role(prefix.current);
    if (role == WordRole::FunctionName) {
        return functionItems(model);
    }
    if (role == WordRole::Comparison) {
        return comparisonItems();
    }
    if (variableRole(role) && role != WordRole::Parameters) {
        return variableItems(model);
    }
    return Json::array();
}

Json formatDocument(Document& document, const Json& /*params*/, const ClientFeatures& client) {
    FormatResult result = formatScript(document.script());
    const std::string& before = document.text().text();
    const std::string& after = result.text;
    // An unchanged text gives no edits.
    if (before == after) {
        return Json::array();
    }
    // One edit over the lines that differ, so that the editor keeps its marks elsewhere.
    std::size_t shorter = std::min(before.size(), after.size());
    // The common prefix and common suffix are measured, with the suffix limited so the two never
    // overlap. The prefix is then moved back to a line start and the suffix shrunk until it starts
    // a line in both texts.
    std::size_t prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < shorter - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
        ++suffix;
    }
    while (prefix > 0 && before[prefix - 1] != '\n') {
        --prefix;
    }
    // The kept tail must start a line in both texts.
    auto startsLine = [&](std::size_t tail) {
        return tail < shorter && before[before.size() - 1 - tail] == '\n' &&
               after[after.size() - 1 - tail] == '\n';
    };
    while (suffix > 0 && !startsLine(suffix)) {
        --suffix;
    }
    // For example, "a\nb\nc\n" formatted to "a\nB\nc\n" gives prefix 2 and suffix 3. The suffix
    // shrinks to 2 so that it starts a line, and the edit replaces bytes [2, 4), "b\n", with
    // "B\n".
    ByteRange replaced{prefix, before.size() - suffix};
    return Json::array({{{"range", rangeJson(document, replaced, client.encoding)},
                         {"newText", after.substr(prefix, after.size() - suffix - prefix)}}});
}

Json codeActions(Document& document, const Json& params, const ClientFeatures& client) {
    const Json& range = params.at("range");
    const TextDocument& text = document.text();
    std::size_t from = text.offsetAt(readPosition(range.at("start")), client.encoding);
    std::size_t to = text.offsetAt(readPosition(range.at("end")), client.encoding);
    // A reversed range is put in order.
    if (from > to) {
        std::swap(from, to);
    }
    // When the client limits the kinds, only a list holding "quickfix" lets actions through;
    // anything else, including a non-array, gives none.
    if (params.contains("context") && params["context"].contains("only")) {
        const Json& only = params["context"]["only"];
        bool wanted =
            only.is_array() && std::any_of(only.begin(), only.end(),
                                           [](const Json& kind) { return kind == "quickfix"; });
        if (!wanted) {
            return Json::array();
        }
    }
    Json actions = Json::array();
    // Only findings with a replacement give actions. A finding is offered when its bytes meet the
    // range with inclusive ends, so a zero-width cursor at its edge still gets it. Each action is
    // a preferred quick fix that replaces the finding's bytes.
    for (const Finding& finding : document.findings()) {
        if (!finding.replacement) {
            continue;
        }
        ByteRange at = document.lineBytes(finding.line == 0 ? 0 : finding.line - 1,
                                          finding.column == 0 ? 0 : finding.column - 1,
                                          finding.endColumn == 0 ? 0 : finding.endColumn - 1);
        if (at.end < from || at.begin > to) {
            continue;
        }
        Json edit = {{"range", rangeJson(document, at, client.encoding)},
                     {"newText", *finding.replacement}};
        actions.push_back({
            {"title", "Replace with '" + *finding.replacement + "'"},
            {"kind", "quickfix"},
            {"isPreferred", true},
            {"diagnostics", Json::array({diagnosticJson(document, finding, client)})},
            {"edit", {{"changes", {{document.uri(), Json::array({edit})}}}}},
        });
    }
    return actions;
}

} // namespace marlun
