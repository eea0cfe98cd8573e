// The checker: its shared context, the list of rules, ignore comments and options, and the model
// of a script that the language server reads. The rules themselves are in rules_*.cpp.
#include "check/checker.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "check/analysis.h"
#include "check/context.h"
#include "check/rules.h"
#include "reader/operators.h"

namespace marlun {

namespace {

// Each array lists the codes one rule can report. checkScript skips a rule whose codes are all
// disabled.
constexpr Code kLineCodes[] = {Code::M001, Code::M002, Code::M003, Code::M004};
constexpr Code kShapeCodes[] = {Code::M010, Code::M011, Code::M012, Code::M013,
                                Code::M014, Code::M015, Code::M016, Code::M017,
                                Code::M018, Code::M064, Code::M067};
constexpr Code kOperandCodes[] = {Code::M020, Code::M034, Code::M060};
constexpr Code kNumberWordCodes[] = {Code::M036};
constexpr Code kExpressionCodes[] = {Code::M021, Code::M022, Code::M023, Code::M024, Code::M025,
                                     Code::M026, Code::M027, Code::M028, Code::M029};
constexpr Code kConditionCodes[] = {Code::M030, Code::M031, Code::M032,
                                    Code::M033, Code::M035, Code::M037};
constexpr Code kBranchCodes[] = {Code::M038, Code::M039, Code::M044, Code::M047};
constexpr Code kFlowCodes[] = {Code::M056, Code::M057, Code::M058, Code::M059,
                               Code::M069, Code::M070, Code::M071};
constexpr Code kBlockCodes[] = {Code::M040, Code::M041, Code::M042,
                                Code::M043, Code::M045, Code::M046};
constexpr Code kCallCodes[] = {Code::M050, Code::M051, Code::M052,
                               Code::M053, Code::M054, Code::M055};
constexpr Code kContainerCodes[] = {Code::M019, Code::M061, Code::M065, Code::M066};
constexpr Code kNameCodes[] = {Code::M062, Code::M063, Code::M068};

// checkScript runs the rules in this order, and stable sorting later keeps findings of equal
// position in this order.
constexpr Rule kRules[] = {
    {"skipped lines", kLineCodes, runSkippedLines},
    {"statement shapes", kShapeCodes, runStatementShapes},
    {"operands", kOperandCodes, runOperands},
    {"number words", kNumberWordCodes, runNumberWords},
    {"expressions", kExpressionCodes, runExpressions},
    {"conditions", kConditionCodes, runConditions},
    {"blocks", kBlockCodes, runBlocks},
    {"arms and loops", kBranchCodes, runBranches},
    {"calls", kCallCodes, runCalls},
    {"containers", kContainerCodes, runContainers},
    {"names", kNameCodes, runNames},
    {"functions as they run", kFlowCodes, runFlow},
};

// ASCII digits only.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// "marlun-check: ignore M060 M061" in a comment; an empty list ignores everything.
std::optional<std::vector<std::string>> parseIgnore(std::string_view comment) {
    std::size_t at = comment.find("marlun-check:");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    // Skips the 13 bytes of "marlun-check:".
    std::string_view rest = comment.substr(at + 13);
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos || rest.substr(start, 6) != "ignore") {
        return std::nullopt;
    }
    rest = rest.substr(start + 6);
    std::vector<std::string> codes = splitCodes(rest);
    // Words after the codes (a reason) end the list.
    std::vector<std::string> kept;
    for (const std::string& code : codes) {
        // The list ends at the first word that is not 'M' followed by at least one byte: "ignore
        // M060 because x" keeps only M060.
        if (code.size() < 2 || code[0] != 'M') {
            break;
        }
        kept.push_back(code);
    }
    if (kept.empty()) {
        // The empty prefix matches every code in codeMatches, which is how an empty list ignores
        // everything.
        kept.push_back("");
    }
    return kept;
}

} // namespace

std::span<const Rule> checkRules() {
    return kRules;
}

// Prefix matching: an entry "M06" covers M060 through M069.
bool codeMatches(const std::vector<std::string>& codes, std::string_view code) {
    return std::any_of(codes.begin(), codes.end(),
                       [&](const std::string& c) { return startsWith(code, c); });
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Two bytes, the second '=', the first a known operator, as in "+=".
bool isCompoundAssign(std::string_view w) {
    return w.size() == 2 && w[1] == '=' && findOperator(w.substr(0, 1)).has_value();
}

bool looksLikeOpener(std::string_view w) {
    std::size_t n = w.find_first_not_of("\t ");
    // Leading tabs and spaces are skipped and the word is folded to lower case. Any trailing ':'
    // or '{' is then stripped, so "While:" compares as "while".
    std::string word = lowerCase(n == std::string_view::npos ? std::string_view{} : w.substr(n));
    while (!word.empty() && (word.back() == ':' || word.back() == '{')) {
        word.pop_back();
    }
    static const std::string_view openers[] = {
        "if",  "while", "def",       "foreach", "for",   "function", "func",   "fn",
        "sub", "proc",  "procedure", "define",  "until", "loop",     "repeat", "do"};
    return std::find(std::begin(openers), std::end(openers), word) != std::end(openers);
}

/// Whether `w` is more likely a slip for `near` than a word of its own: letter case alone, or one
/// edit in words of four bytes or more that are not a plural or a numbered sibling of each other.
bool likelyTypo(std::string_view w, std::string_view near) {
    if (lowerCase(near) == lowerCase(w)) {
        return true;
    }
    if (w.size() < 4 || near.size() < 4) {
        return false;
    }
    std::string_view shorter = w.size() < near.size() ? w : near;
    std::string_view longer = w.size() < near.size() ? near : w;
    // "total" beside "totals", or "item" beside "item2", is taken as a separate word.
    if (longer.size() == shorter.size() + 1 && startsWith(longer, shorter) &&
        (longer.back() == 's' || isDigit(longer.back()))) {
        return false;
    }
    // Words ending in digits on both sides, such as "row1" and "row2", are taken as numbered
    // siblings.
    return !(isDigit(w.back()) && isDigit(near.back()));
}

bool isForeignOperator(std::string_view w) {
    // Built once, on first call.
    static const std::unordered_set<std::string_view> words = {
        "^",  "**", "//", "(", ")",  "and", "or", "not", "&&",  "||", "&", "|",
        "==", "!=", "<",  ">", "<=", ">=",  "=",  "mod", "div", "<>", "!"};
    return words.count(w) != 0;
}

bool expressionChecked(const CheckContext& c, std::uint32_t line) {
    Statement st = c.source.statement(line);
    std::size_t count = c.a.words(line);
    // Only var and set lines with a value after the name can hold an expression.
    if ((st != Statement::Var && st != Statement::Set) || count < 4) {
        return false;
    }
    std::string_view w2 = c.a.word(line, 2);
    std::string_view w3 = c.a.word(line, 3);
    // Left out: compound assignment ("set x += 1"), var with call followed by arguments, and a
    // four-word line whose value is call.
    if (isCompoundAssign(w2) || (st == Statement::Var && w3 == "call" && count >= 5) ||
        (count == 4 && w3 == "call")) {
        return false;
    }
    // When word 3 is an unquoted function name and not a variable, the line is an expression only
    // if some operator follows.
    if (!c.a.nameAt(line, 3) && !c.a.quoted(line, 3) && c.hasFunction(w3)) {
        for (std::size_t i = 3; i < count; ++i) {
            if (findOperator(c.a.word(line, i))) {
                return true;
            }
        }
        return false; // set x = f a: the call form without call
    }
    return true;
}

CheckContext::CheckContext(const SourceFile& file, const CheckOptions& options)
    : source(file), a(file), outline(file.outline()) {
    std::span<const CodeInfo> codes = checkCodes();
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Indexed in checkCodes order. An empty select enables every code, and ignore overrides
        // select.
        enabledCodes[i] = (options.select.empty() || codeMatches(options.select, codes[i].code)) &&
                          !codeMatches(options.ignore, codes[i].code);
    }
}

void CheckContext::reportBytes(Code code, std::uint32_t line, std::uint32_t begin,
                               std::uint32_t end, std::string message,
                               std::optional<std::string> replacement) {
    if (!enabled(code)) {
        return;
    }
    const CodeInfo& info = codeInfo(code);
    // begin and end are 0-based byte offsets, made 1-based columns. The end is kept past the
    // begin, so begin 4, end 4 gives columns 5 to 6.
    findings.push_back({lineNumber(line), begin + 1, std::max(end, begin + 1) + 1, info.severity,
                        std::string(info.code), std::move(message), std::move(replacement)});
}

std::string_view CheckContext::nearestAssigned(std::string_view w) {
    // Built on first use. Only stored names and parameters are candidates; a name that is only
    // read cannot be offered.
    if (!assignedNearBuilt) {
        for (const ScriptName& n : a.names) {
            if (!n.assigned.empty() || n.param) {
                assignedNear.add(n.text);
            }
        }
        assignedNearBuilt = true;
    }
    return assignedNear.nearest(w);
}

std::string_view CheckContext::nearestFunction(std::string_view w) {
    // Each function name is added once, however many defs it has.
    if (!functionNearBuilt) {
        for (const auto& [fname, defs] : a.functions) {
            functionNear.add(fname);
        }
        functionNearBuilt = true;
    }
    return functionNear.nearest(w);
}

std::string_view CheckContext::typoOf(std::uint32_t line, std::size_t index) {
    std::string_view w = a.word(line, index);
    // Only unquoted plain words of two bytes or more qualify: not a name, truth word or number.
    if (w.size() < 2 || !a.plainAt(line, index) || a.quoted(line, index)) {
        return {};
    }
    std::string_view near = nearestAssigned(w);
    if (near.empty() || !likelyTypo(w, near)) {
        return {};
    }
    // A bare word that differs from a list's or dictionary's name in letter case alone is a
    // label (Maths beside the list maths): the container itself is seldom what a word means.
    const ScriptName* n = a.name(near);
    if (n && lowerCase(near) == lowerCase(w) && known(n->kinds) && !(n->kinds & ~(kList | kDict))) {
        return {};
    }
    return near;
}

bool CheckContext::hasParentheses(std::uint32_t line) const {
    std::size_t count = a.words(line);
    // Word 0, the statement word, is skipped. A bare "," is not flagged; a word longer than one
    // byte and ending in a comma is.
    for (std::size_t i = 1; i < count; ++i) {
        std::string_view w = a.word(line, i);
        if (!a.quoted(line, i) &&
            (w.find('(') != std::string_view::npos || w.find(')') != std::string_view::npos ||
             (w.size() > 1 && w.back() == ','))) {
            return true;
        }
    }
    return false;
}

const CheckContext::Summary& CheckContext::summary(std::string_view fname) {
    // Computed once per name. at throws for a name with no def, so callers must pass a defined
    // function.
    auto [it, added] = summaries.try_emplace(fname);
    if (added) {
        Summary& sum = it->second;
        const std::vector<ScriptFunction>& defs = a.functions.at(fname);
        for (const ScriptFunction& f : defs) {
            sum.lines.push_back(f.line);
            sum.nested = sum.nested || a.lineFunction[f.line] != kNone;
            sum.sameArity = sum.sameArity && f.params.size() == defs[0].params.size();
            sum.returns = sum.returns || f.returns;
        }
    }
    return it->second;
}

std::vector<Finding> checkScript(const SourceFile& source, const CheckOptions& options) {
    CheckContext context(source, options);
    // Rules run in kRules order, and only when at least one of their codes is enabled.
    for (const Rule& rule : checkRules()) {
        if (context.anyEnabled(rule.codes)) {
            rule.run(context);
        }
    }
    if (source.hasByteOrderMark() && context.enabled(Code::M005)) {
        // On source line 1, which a file holding only the mark has too.
        context.findings.push_back({1, 1, 2, codeInfo(Code::M005).severity, "M005",
                                    "the file starts with a UTF-8 byte-order mark (<U+FEFF>), "
                                    "which marlun skips",
                                    std::nullopt});
    }
    std::vector<Finding> findings = std::move(context.findings);
    // A word may hold characters that a terminal shows as nothing or as a blank.
    for (Finding& f : findings) {
        // Messages are rewritten before the ignore filter, which matches codes only.
        f.message = showInvisible(f.message);
    }
    std::vector<std::string> fileIgnores;
    std::vector<std::vector<std::string>> lineIgnores(source.lineCount());
    bool beforeFirst = true;
    // Ignore comments on lines before the first program line apply to the whole file. Any later
    // one applies only to its own source line.
    for (std::size_t i = 0; i < source.lineCount(); ++i) {
        const SourceLine& line = source.line(i);
        if (line.programLine != kNoLine) {
            beforeFirst = false;
        }
        // An offset at or past the end of the text means the line has no comment.
        if (line.comment >= line.text.size()) {
            continue;
        }
        auto codes = parseIgnore(line.text.substr(line.comment));
        if (!codes) {
            continue;
        }
        if (line.programLine == kNoLine && beforeFirst) {
            fileIgnores.insert(fileIgnores.end(), codes->begin(), codes->end());
        } else {
            lineIgnores[i] = *codes;
        }
    }
    std::erase_if(findings, [&](const Finding& f) {
        if (codeMatches(fileIgnores, f.code)) {
            return true;
        }
        // Finding lines are 1-based, so line n uses lineIgnores[n - 1]. Lines out of range are
        // never ignored.
        return f.line >= 1 && f.line <= lineIgnores.size() &&
               codeMatches(lineIgnores[f.line - 1], f.code);
    });
    // Stable, so findings with equal line, column and code keep their reporting order.
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& x, const Finding& y) {
        return x.line != y.line       ? x.line < y.line
               : x.column != y.column ? x.column < y.column
                                      : x.code < y.code;
    });
    return findings;
}

ScriptModel modelScript(const SourceFile& source) {
    // Builds its own analysis and runs no rules.
    ScriptAnalysis a(source);
    ScriptModel model;
    std::vector<std::pair<std::uint32_t, FunctionInfo>> functions;
    for (const auto& [fname, defs] : a.functions) {
        for (const ScriptFunction& f : defs) {
            FunctionInfo info{std::string(fname), f.line, {}};
            for (std::string_view p : f.params) {
                info.params.emplace_back(p);
            }
            model.functions.push_back(std::move(info));
        }
    }
    std::sort(model.functions.begin(), model.functions.end(),
              [](const FunctionInfo& x, const FunctionInfo& y) { return x.defLine < y.defLine; });
    // Parameters are bound at their def line.
    std::unordered_map<std::string_view, std::vector<std::uint32_t>> paramLines;
    for (const auto& [fname, defs] : a.functions) {
        for (const ScriptFunction& f : defs) {
            for (std::string_view p : f.params) {
                paramLines[p].push_back(f.line);
            }
        }
    }
    for (const ScriptName& n : a.names) {
        VariableInfo info{std::string(n.text), n.assigned, "unknown"};
        // kInput is dropped and kAny means unknown. Exactly one of the four value kinds names it,
        // several give "varies", and none stays "unknown".
        std::uint8_t k = n.kinds & (kNumber | kText | kList | kDict);
        if (n.kinds & kAny) {
            info.kind = "unknown";
        } else if (k == kNumber) {
            info.kind = "number";
        } else if (k == kText) {
            info.kind = "text";
        } else if (k == kList) {
            info.kind = "list";
        } else if (k == kDict) {
            info.kind = "dict";
        } else if (k != 0) {
            info.kind = "varies";
        }
        // Def lines of every function using this parameter name are merged in. Sorting and unique
        // remove any line that is both a def and a store.
        if (auto it = paramLines.find(n.text); it != paramLines.end()) {
            info.assignedAt.insert(info.assignedAt.end(), it->second.begin(), it->second.end());
            std::sort(info.assignedAt.begin(), info.assignedAt.end());
            info.assignedAt.erase(std::unique(info.assignedAt.begin(), info.assignedAt.end()),
                                  info.assignedAt.end());
        }
        model.variables.push_back(std::move(info));
    }
    return model;
}

} // namespace marlun
