// The checks. Each looks at the script as the interpreter meets it (the same words, statements and
// block structure from the front end) and reports only what cannot be what the writer meant.
// Dynamic scope is the rule, not a mistake: a name that any line assigns may be read anywhere.
#include "check/checker.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "check/analysis.h"
#include "reader/operators.h"

namespace marlun {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isCompoundAssign(std::string_view w) {
    return w.size() == 2 && w[1] == '=' && findOperator(w.substr(0, 1)).has_value();
}

bool isOrderComparison(Compare c) {
    return c == Compare::Greater || c == Compare::Less || c == Compare::GreaterEqual ||
           c == Compare::LessEqual;
}

// The statement other languages write with this first word.
std::string_view foreignKeyword(std::string_view lower) {
    static const std::pair<std::string_view, std::string_view> table[] = {
        {"function", "def"},  {"func", "def"},        {"fn", "def"},        {"fun", "def"},
        {"sub", "def"},       {"proc", "def"},        {"procedure", "def"}, {"define", "def"},
        {"let", "var"},       {"const", "var"},       {"local", "var"},     {"my", "var"},
        {"dim", "var"},       {"global", "var"},      {"endif", "end"},     {"endwhile", "end"},
        {"endfor", "end"},    {"endfunction", "end"}, {"enddef", "end"},    {"fi", "end"},
        {"done", "end"},      {"wend", "end"},        {"}", "end"},         {"elseif", "elif"},
        {"elsif", "elif"},    {"echo", "print"},      {"puts", "print"},    {"say", "print"},
        {"println", "print"}, {"printf", "print"},    {"write", "print"},   {"writeln", "print"},
        {"read", "input"},    {"readline", "input"},  {"gets", "input"},    {"sleep", "wait"},
        {"pause", "wait"},    {"delay", "wait"},      {"cls", "clear"},     {"break", "exit"},
        {"quit", "exit"},     {"append", "push"},     {"length", "len"},    {"until", "while"},
    };
    for (const auto& [word, keyword] : table) {
        if (word == lower) {
            return keyword;
        }
    }
    return {};
}

/// Whether a skipped first word was most likely meant to open a block.
bool looksLikeOpener(std::string_view w) {
    std::size_t n = w.find_first_not_of("\t ");
    std::string word = lowerCase(n == std::string_view::npos ? std::string_view{} : w.substr(n));
    while (!word.empty() && (word.back() == ':' || word.back() == '{')) {
        word.pop_back();
    }
    static const std::string_view openers[] = {
        "if",  "while", "def",       "foreach", "for",   "function", "func",   "fn",
        "sub", "proc",  "procedure", "define",  "until", "loop",     "repeat", "do"};
    return std::find(std::begin(openers), std::end(openers), word) != std::end(openers);
}

std::string_view nearestKeyword(std::string_view w) {
    std::string_view best;
    std::size_t bestDistance = 3;
    std::size_t limit = w.size() <= 3 ? 1 : 2;
    for (std::string_view keyword : keywords()) {
        std::size_t d = editDistance(w, keyword, limit);
        if (d <= limit && d < bestDistance) {
            best = keyword;
            bestDistance = d;
        }
    }
    return best;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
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
    if (longer.size() == shorter.size() + 1 && startsWith(longer, shorter) &&
        (longer.back() == 's' || isDigit(longer.back()))) {
        return false;
    }
    return !(isDigit(w.back()) && isDigit(near.back()));
}

class Checker {
  public:
    explicit Checker(const SourceFile& file) : source(file), a(file), outline(file.outline()) {}

    std::vector<Finding> run() {
        for (std::uint32_t line = 0; line < a.lines; ++line) {
            checkLine(line);
        }
        checkBlocks();
        checkFunctions();
        checkNames();
        return std::move(findings);
    }

  private:
    const SourceFile& source;
    ScriptAnalysis a;
    const Outline& outline;
    std::vector<Finding> findings;
    NearWords assignedNear; // built on first use
    bool assignedNearBuilt = false;
    NearWords functionNear;
    bool functionNearBuilt = false;
    /// What the calls of one function need to know of all its defs.
    struct Summary {
        std::vector<std::uint32_t> lines; // def lines, in order
        bool nested = false;              // some def stands in a function body
        bool sameArity = true;
        bool returns = false;
    };
    std::unordered_map<std::string_view, Summary> summaries;

    const Summary& summary(std::string_view fname, const std::vector<ScriptFunction>& defs) {
        auto [it, added] = summaries.try_emplace(fname);
        if (added) {
            Summary& sum = it->second;
            for (const ScriptFunction& f : defs) {
                sum.lines.push_back(f.line);
                sum.nested = sum.nested || a.lineFunction[f.line] != kNone;
                sum.sameArity = sum.sameArity && f.params.size() == defs[0].params.size();
                sum.returns = sum.returns || f.returns;
            }
        }
        return it->second;
    }

    std::uint32_t typoLine = kNone; // the words of this line reported as typos
    std::vector<std::size_t> typoWords;

    bool reportedTypo(std::uint32_t line, std::size_t index) const {
        return line == typoLine &&
               std::find(typoWords.begin(), typoWords.end(), index) != typoWords.end();
    }

    // ----- reporting -----

    std::string_view sourceText(std::uint32_t line) const {
        return source.line(source.sourceIndex(line)).text;
    }
    std::string_view wordSource(std::uint32_t line, std::size_t index) const {
        WordSpan s = source.span(line, index);
        return sourceText(line).substr(s.begin, s.end - s.begin);
    }
    /// The source bytes from word `first` to the end of word `last`.
    std::string_view rangeSource(std::uint32_t line, std::size_t first, std::size_t last) const {
        WordSpan b = source.span(line, first);
        WordSpan e = source.span(line, last);
        return sourceText(line).substr(b.begin, e.end - b.begin);
    }
    std::uint32_t indent(std::uint32_t line) const {
        std::string_view text = sourceText(line);
        std::uint32_t n = 0;
        while (n < text.size() && text[n] == ' ') {
            ++n;
        }
        return n;
    }
    std::uint32_t lineNumber(std::uint32_t line) const { return source.sourceIndex(line) + 1; }

    void reportBytes(std::string_view code, std::uint32_t line, std::uint32_t begin,
                     std::uint32_t end, std::string message,
                     std::optional<std::string> replacement = std::nullopt) {
        const CodeInfo* info = findCode(code);
        findings.push_back({lineNumber(line), begin + 1, std::max(end, begin + 1) + 1,
                            info ? info->severity : Severity::Warning, std::string(code),
                            std::move(message), std::move(replacement)});
    }
    void report(std::string_view code, std::uint32_t line, std::size_t first, std::size_t last,
                std::string message, std::optional<std::string> replacement = std::nullopt) {
        reportBytes(code, line, source.span(line, first).begin, source.span(line, last).end,
                    std::move(message), std::move(replacement));
    }
    void report(std::string_view code, std::uint32_t line, std::size_t index, std::string message,
                std::optional<std::string> replacement = std::nullopt) {
        report(code, line, index, index, std::move(message), std::move(replacement));
    }
    static std::string q(std::string_view w) { return "'" + std::string(w) + "'"; }

    // ----- what words are -----

    bool assigned(std::string_view w) const { return a.name(w) != nullptr; }
    bool hasFunction(std::string_view w) const { return a.functions.count(w) != 0; }
    /// A word the interpreter reads as its own text: no truth word, variable or number.
    bool plainWord(std::string_view w) const {
        return !isTruthWord(w) && !assigned(w) && !isNumberWord(w);
    }
    std::uint8_t kinds(std::string_view w) const { return a.operandKinds(w); }
    static bool known(std::uint8_t k) { return k != 0 && !(k & kAny); }
    static bool inputText(const ScriptName* n) {
        return n && (n->kinds & kInput) && known(n->kinds) && !(n->kinds & ~(kText | kInput));
    }
    bool inputAt(std::uint32_t line, std::size_t index) const {
        return inputText(a.nameAt(line, index));
    }

    std::string_view nearestAssigned(std::string_view w) {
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
    std::string_view nearestFunction(std::string_view w) {
        if (!functionNearBuilt) {
            for (const auto& [fname, defs] : a.functions) {
                functionNear.add(fname);
            }
            functionNearBuilt = true;
        }
        return functionNear.nearest(w);
    }

    /// A typo of an assigned name: a word read as its own text that is one edit from one. Short
    /// words and plurals are left alone, since bare words are texts by design.
    bool checkTypo(std::uint32_t line, std::size_t index) {
        std::string_view w = a.word(line, index);
        if (w.size() < 2 || !a.plainAt(line, index) || a.quoted(line, index)) {
            return false;
        }
        std::string_view near = nearestAssigned(w);
        if (near.empty()) {
            return false;
        }
        if (!likelyTypo(w, near)) {
            return false;
        }
        report("M060", line, index,
               q(w) + " is never assigned, so it is the text " + q(w) + "; did you mean " +
                   q(near) + "?",
               std::string(near));
        typoLine = line;
        typoWords.push_back(index);
        return true;
    }

    /// A word like n+1 or -x: one word, so one text, where arithmetic was meant.
    bool checkGluedArithmetic(std::uint32_t line, std::size_t index, bool inExpression) {
        std::string_view w = a.word(line, index);
        if (w.size() < 2 || w.find_first_of("+-*/%") == std::string_view::npos ||
            !a.plainAt(line, index) || a.quoted(line, index)) {
            return false;
        }
        if ((w[0] == '-' || w[0] == '+') && assigned(w.substr(1))) {
            std::string fix =
                w[0] == '-' ? "0 - " + std::string(w.substr(1)) : std::string(w.substr(1));
            report("M020", line, index,
                   q(w) + " is one word, the text " + q(w) + ": there is no sign before a name" +
                       (inExpression ? "; write " + q(fix) : std::string("; compute it first")),
                   inExpression ? std::optional<std::string>(fix) : std::nullopt);
            return true;
        }
        // Split at operator signs; every part must be a name or a number, one of them a name.
        std::vector<std::string_view> parts;
        std::vector<char> signs;
        std::size_t start = 0;
        for (std::size_t i = 1; i + 1 < w.size(); ++i) {
            if (findOperator(w.substr(i, 1)) && w[i - 1] != 'e' && w[i - 1] != 'E') {
                parts.push_back(w.substr(start, i - start));
                signs.push_back(w[i]);
                start = i + 1;
            }
        }
        if (signs.empty()) {
            return false;
        }
        parts.push_back(w.substr(start));
        bool anyName = false;
        for (std::string_view part : parts) {
            if (part.empty()) {
                return false;
            }
            if (assigned(part)) {
                anyName = true;
            } else if (!isNumberWord(part) && !isTruthWord(part)) {
                return false;
            }
        }
        if (!anyName) {
            return false;
        }
        std::string spaced(parts[0]);
        for (std::size_t i = 0; i < signs.size(); ++i) {
            spaced += ' ';
            spaced += signs[i];
            spaced += ' ';
            spaced += parts[i + 1];
        }
        report("M020", line, index,
               q(w) + " is one word, the text " + q(w) + ": operators need spaces around them" +
                   (inExpression
                        ? "; write " + q(spaced)
                        : std::string("; compute ") + q(spaced) + " into a variable first"),
               inExpression ? std::optional<std::string>(spaced) : std::nullopt);
        return true;
    }

    bool checkTruthCase(std::uint32_t line, std::size_t index) {
        std::string_view w = a.word(line, index);
        if (w.size() != 4 && w.size() != 5) {
            return false;
        }
        std::string lower = lowerCase(w);
        if ((lower == "true" || lower == "false") && w != lower && !a.nameAt(line, index) &&
            !a.quoted(line, index)) {
            report("M034", line, index,
                   q(w) + " is a plain text, not a truth word (only " + q(lower) +
                       " is); did you mean " + q(lower) + "?",
                   lower);
            return true;
        }
        return false;
    }

    /// The usual checks of a word read as one value.
    void checkOperand(std::uint32_t line, std::size_t index, bool inExpression) {
        if (checkTruthCase(line, index)) {
            return;
        }
        if (checkGluedArithmetic(line, index, inExpression)) {
            return;
        }
        checkTypo(line, index);
    }

    // ----- lines -----

    void checkLine(std::uint32_t line) {
        typoWords.clear();
        Statement st = source.statement(line);
        std::size_t count = a.words(line);
        if (st == Statement::None) {
            checkUnknownLine(line);
            return;
        }
        if (checkTabs(line, 0)) {
            return; // the joined word explains whatever else looks wrong on the line
        }
        switch (st) {
        case Statement::Foreach:
            report("M003", line, 0,
                   "there is no foreach: the line is skipped and the lines up to its end run "
                   "once; loop with while and an index (at INDEX LIST NAME)");
            break;
        case Statement::Var:
        case Statement::Set:
            checkAssignment(line, st);
            break;
        case Statement::SetCall:
            checkTarget(line, 1);
            checkCall(line, 4, 5);
            break;
        case Statement::If:
        case Statement::Elif:
        case Statement::While:
            checkCondition(line);
            break;
        case Statement::Else:
            if (count >= 2 && a.word(line, 1) == "if") {
                report("M043", line, 0, 1,
                       "'else if' is a plain else: the words after else are not read and the "
                       "'if' opens no block; write elif",
                       "elif");
            } else {
                checkIgnoredWords(line);
            }
            break;
        case Statement::End:
        case Statement::Exit:
        case Statement::Clear:
            checkIgnoredWords(line);
            break;
        case Statement::Def:
            checkDef(line);
            break;
        case Statement::Call:
            if (count < 2) {
                report("M015", line, 0, "call without a function name does nothing");
            } else {
                checkCall(line, 1, 2);
            }
            break;
        case Statement::Return:
            if (a.lineFunction[line] == kNone) {
                report("M054", line, 0,
                       "return outside a function ends the script; if that is meant, exit says "
                       "so (outside a loop)");
            }
            if (count >= 2) {
                checkOperand(line, 1, false);
            }
            if (count > 2) {
                report("M016", line, 2, count - 1,
                       "return hands back one word: only " + q(a.word(line, 1)) +
                           " is returned; compute the value into a variable first");
            }
            break;
        case Statement::Print:
            checkPrint(line);
            break;
        case Statement::Input:
            checkInput(line);
            break;
        case Statement::Wait:
            checkWait(line);
            break;
        default:
            checkContainerStatement(line, st);
            break;
        }
    }

    bool checkTabs(std::uint32_t line, std::size_t from) {
        for (std::size_t i = from; i < a.words(line); ++i) {
            if (a.word(line, i).find('\t') != std::string_view::npos && !a.quoted(line, i)) {
                report("M004", line, i,
                       "a tab is no word separator: " + q(wordSource(line, i)) +
                           " is one word; use spaces");
                return true;
            }
        }
        return false;
    }

    void checkUnknownLine(std::uint32_t line) {
        std::string_view w = a.word(line, 0);
        std::size_t count = a.words(line);
        if (!w.empty() && (w[0] == '\t')) {
            std::size_t n = std::min(w.find_first_not_of("\t "), w.size());
            std::string_view rest = w.substr(n);
            std::uint32_t end = source.span(line, 0).begin + static_cast<std::uint32_t>(n);
            if (rest.empty()) {
                if (count == 1) {
                    return; // white space alone does nothing, like an empty line
                }
                rest = a.word(line, 1);
                end = source.span(line, 1).begin;
            }
            std::string_view text = sourceText(line);
            std::string lead;
            for (std::size_t i = 0; i < end && i < text.size(); ++i) {
                lead += text[i] == '\t' ? "    " : " ";
            }
            reportBytes("M002", line, 0, end,
                        "a tab before " + q(rest) +
                            " makes it part of the first word, so the line is skipped; indent "
                            "with spaces",
                        a.quoted(line, 0) ? std::nullopt : std::optional<std::string>(lead));
            checkTabs(line, 1);
            return;
        }
        if (w.empty()) {
            report("M001", line, 0, "an empty first word is no statement: the line is skipped");
            return;
        }
        checkTabs(line, 0);
        std::string lower = lowerCase(w);
        std::string prefix = "the line is skipped: " + q(w) + " is no statement";
        if (keywordStatement(lower) != Statement::None) {
            report("M001", line, 0,
                   prefix + " (keywords are lower case); did you mean " + q(lower) + "?", lower);
            return;
        }
        if (std::size_t p = w.find('(');
            p != std::string_view::npos && p > 0 &&
            keywordStatement(lowerCase(w.substr(0, p))) != Statement::None) {
            report("M001", line, 0,
                   prefix + ": there are no parentheses; write " +
                       q(lowerCase(w.substr(0, p)) + " WORD...") + " with spaces");
            return;
        }
        if (std::size_t p = w.find('(');
            p != std::string_view::npos && p > 0 && hasFunction(w.substr(0, p))) {
            report("M001", line, 0,
                   prefix + ": there are no parentheses; write " +
                       q("call " + std::string(w.substr(0, p)) + " ARGUMENT...") + " with spaces");
            return;
        }
        if (count >= 2) {
            std::string_view w1 = a.word(line, 1);
            if (w1 == "=" || w1 == ":=") {
                std::string fix = "set " + std::string(w) + " =";
                report("M001", line, 0, 1, prefix + "; did you mean " + q(fix + " ...") + "?", fix);
                return;
            }
            if (isCompoundAssign(w1) && count >= 3) {
                std::string fix = "set " + std::string(w) + " = " + std::string(w) + " " +
                                  std::string(w1.substr(0, 1)) + " " +
                                  std::string(rangeSource(line, 2, count - 1));
                report("M001", line, 0, count - 1, prefix + "; did you mean " + q(fix) + "?", fix);
                return;
            }
        }
        if (count == 1 && (endsWith(w, "++") || endsWith(w, "--")) && w.size() > 2) {
            std::string_view n = w.substr(0, w.size() - 2);
            std::string fix = "set " + std::string(n) + " = " + std::string(n) +
                              (w.back() == '+' ? " + 1" : " - 1");
            report("M001", line, 0, prefix + "; did you mean " + q(fix) + "?", fix);
            return;
        }
        if (hasFunction(w)) {
            std::string fix = "call " + std::string(wordSource(line, 0));
            report("M001", line, 0, prefix + " but a function; did you mean " + q(fix) + "?", fix);
            return;
        }
        if (lower == "for") {
            report("M001", line, 0,
                   prefix + ": there is no for loop; count with while (set i = 0, while i < n, "
                            "set i = i + 1, end)");
            return;
        }
        std::string_view stripped = w;
        while (!stripped.empty() &&
               (stripped.back() == ':' || stripped.back() == ';' || stripped.back() == '{')) {
            stripped.remove_suffix(1);
        }
        if (stripped.size() < w.size() && keywordStatement(stripped) != Statement::None) {
            report("M001", line, 0, prefix + "; did you mean " + q(stripped) + "?",
                   std::string(stripped));
            return;
        }
        if (std::string_view k = foreignKeyword(lower); !k.empty()) {
            report("M001", line, 0, prefix + "; did you mean " + q(k) + "?", std::string(k));
            return;
        }
        if (std::string_view k = nearestKeyword(lower); !k.empty()) {
            report("M001", line, 0, prefix + "; did you mean " + q(k) + "?", std::string(k));
            return;
        }
        report("M001", line, 0, prefix);
    }

    void checkIgnoredWords(std::uint32_t line) {
        std::size_t count = a.words(line);
        if (count > 1) {
            report("M018", line, 1, count - 1,
                   "the words after " + q(a.word(line, 0)) + " are not read");
        }
    }

    void checkTarget(std::uint32_t line, std::size_t index) {
        std::string_view w = a.word(line, index);
        if (isTruthWord(w)) {
            report("M064", line, index,
                   "a variable named " + q(w) + " is never read back: the word " + q(w) +
                       " always means " + (w == "true" ? "1" : "0"));
        } else if (isNumberWord(w)) {
            report("M064", line, index,
                   "a variable named " + q(w) + " hides the number " + std::string(w) +
                       " everywhere after this line");
        }
    }

    void checkAssignment(std::uint32_t line, Statement st) {
        std::size_t count = a.words(line);
        std::string_view keyword = a.word(line, 0);
        if (count < 2) {
            report("M015", line, 0, q(keyword) + " without a name does nothing");
            return;
        }
        std::string_view target = a.word(line, 1);
        checkTarget(line, 1);
        if (count == 2 && (endsWith(target, "++") || endsWith(target, "--")) && target.size() > 2) {
            std::string_view n = target.substr(0, target.size() - 2);
            std::string fix =
                std::string(n) + " = " + std::string(n) + (target.back() == '+' ? " + 1" : " - 1");
            report("M012", line, 1,
                   "there is no ++ or --: this stores 0 under " + q(target) + "; did you mean " +
                       q(std::string(keyword) + " " + fix) + "?",
                   fix);
            return;
        }
        if (count == 2) {
            return; // var x stores 0, as documented
        }
        std::string_view w2 = a.word(line, 2);
        if (count == 3) {
            if (w2 == "=") {
                report("M011", line, 1, 2, "no value after '=': this stores 0 under " + q(target));
            } else if (isCompoundAssign(w2)) {
                report("M012", line, 2,
                       "there is no " + q(w2) + " and no value after it: this stores 0 under " +
                           q(target));
            } else {
                std::string fix = "= " + std::string(wordSource(line, 2));
                report("M010", line, 2,
                       "with three words, word 2 is not read and " + q(keyword) +
                           " stores 0; did "
                           "you mean " +
                           q(std::string(keyword) + " " + std::string(target) + " " + fix) + "?",
                       fix);
            }
            return;
        }
        if (isCompoundAssign(w2)) {
            std::string fix = std::string(target) + " = " + std::string(target) + " " +
                              std::string(w2.substr(0, 1)) + " " +
                              std::string(rangeSource(line, 3, count - 1));
            report("M012", line, 1, count - 1,
                   "there is no " + q(w2) + ": word 2 is not read, so this stores " +
                       q(rangeSource(line, 3, count - 1)) + " alone; did you mean " +
                       q(std::string(keyword) + " " + fix) + "?",
                   fix);
            return;
        }
        std::string_view w3 = a.word(line, 3);
        if (st == Statement::Var && w3 == "call" && count >= 5) {
            report("M013", line, 0,
                   "var has no call form: this calls nothing and stores a word of the line; did "
                   "you mean set?",
                   "set");
            return;
        }
        if (count == 4 && w3 == "call") {
            report("M013", line, 3,
                   "no function name after call: this stores the word 'call' under " + q(target));
            return;
        }
        if (w2 != "=" && !a.quoted(line, 2) && !findOperator(w2) &&
            (a.nameAt(line, 2) || isNumberWord(w2) || isTruthWord(w2))) {
            std::string fix = "= " + std::string(wordSource(line, 2));
            report("M010", line, 2,
                   "word 2 is not read: the value is the expression from word 3 on; did you "
                   "mean " +
                       q(fix + " ...") + "?",
                   fix);
        } else if (w2 != "=" && a.quoted(line, 2)) {
            std::string fix = "= " + std::string(wordSource(line, 2));
            report("M010", line, 2,
                   "word 2 is not read: the value is the expression from word 3 on", fix);
        }
        // set x = f a, with f a function and no operator: the call form without call.
        if (!a.nameAt(line, 3) && !a.quoted(line, 3) && hasFunction(w3)) {
            bool anyOperator = false;
            for (std::size_t i = 3; i < count; ++i) {
                anyOperator = anyOperator || findOperator(a.word(line, i)).has_value();
            }
            if (!anyOperator) {
                std::string fix = "call " + std::string(wordSource(line, 3));
                report("M013", line, 3,
                       q(w3) +
                           " is a function, but without call this stores a word; did you "
                           "mean " +
                           q("set " + std::string(target) + " = " + fix + " ...") + "?",
                       fix);
                return;
            }
        }
        checkExpression(line, 3);
    }

    // ----- expressions -----

    struct ExprValue {
        std::uint8_t kinds;
        std::size_t word;                    // SIZE_MAX when computed
        std::size_t joinedNumber = SIZE_MAX; // a text + a number: the word of that number
    };

    void checkExpression(std::uint32_t line, std::size_t start) {
        std::size_t count = a.words(line);
        if (start >= count) {
            return;
        }
        static const std::unordered_set<std::string_view> notOperators = {
            "^",  "**", "//", "(", ")",  "and", "or", "not", "&&",  "||", "&", "|",
            "==", "!=", "<",  ">", "<=", ">=",  "=",  "mod", "div", "<>", "!"};
        bool reportedQuoted = false;
        bool reportedAdjacent = false;
        bool reportedDangling = false;
        bool reportedNoOperator = false;
        bool previousOperand = false;
        bool previousOperator = true; // the start of the expression
        std::vector<char> noOperatorWord(count, 0);

        for (std::size_t i = start; i < count; ++i) {
            std::string_view w = a.word(line, i);
            bool isOp = findOperator(w).has_value();
            if (isOp) {
                if (a.quoted(line, i) && !reportedQuoted) {
                    reportedQuoted = true;
                    reportQuotedOperator(line, start, i);
                }
                if (previousOperator && !reportedDangling && !reportedQuoted) {
                    reportedDangling = true;
                    bool minusBeforeNumber = i == start && w == "-" && i + 1 < count &&
                                             isNumberWord(a.word(line, i + 1)) &&
                                             a.word(line, i + 1)[0] != '-';
                    if (minusBeforeNumber) {
                        report("M027", line, i, i + 1,
                               "'-' has no value on its left; a negative number is one word",
                               "-" + std::string(a.word(line, i + 1)));
                    } else {
                        report("M027", line, i,
                               q(w) + " has no value on its left; the missing value counts as 0");
                    }
                }
                previousOperator = true;
                previousOperand = false;
                continue;
            }
            if (!a.quoted(line, i) &&
                (notOperators.count(w) ||
                 (w.size() > 1 && (w.front() == '(' || w.back() == ')') && plainWord(w)))) {
                noOperatorWord[i] = 1;
                if (!reportedNoOperator) {
                    reportedNoOperator = true;
                    std::string why;
                    if (w == "^" || w == "**") {
                        why = "there is no power operator; multiply";
                    } else if (w.find('(') != std::string_view::npos ||
                               w.find(')') != std::string_view::npos) {
                        why = "there are no parentheses; compute a part into a variable first";
                    } else if (findComparison(w) != Compare::Never || w == "=" || w == "<>") {
                        why = "comparisons belong in if, elif and while";
                    } else if (w == "mod") {
                        why = "the remainder is %";
                    } else if (w == "//" || w == "div") {
                        why = "division is /";
                    } else {
                        why = "there are no logic operators; nest if blocks";
                    }
                    report("M022", line, i,
                           q(w) +
                               " is no operator but a value, and the expression keeps only its "
                               "last value: " +
                               why);
                }
            } else {
                checkOperand(line, i, true);
            }
            if (previousOperand && !reportedAdjacent && !reportedNoOperator) {
                reportedAdjacent = true;
                reportAdjacent(line, start, i);
            }
            previousOperand = true;
            previousOperator = false;
        }
        if (previousOperator && !reportedDangling && !reportedQuoted) {
            report("M027", line, count - 1,
                   q(a.word(line, count - 1)) +
                       " has no value on its right; the missing value counts as 0");
        }
        if (!reportedQuoted) {
            checkReductions(line, start);
        }
    }

    void reportQuotedOperator(std::uint32_t line, std::size_t start, std::size_t at) {
        std::size_t count = a.words(line);
        std::string_view w = a.word(line, at);
        std::optional<std::string> fix;
        std::string advice = "; a text of operator signs needs other characters with it";
        // "-" * 10: the text is known, so write it out.
        if (at == start && count == start + 3 && a.word(line, start + 1) == "*" &&
            !a.quoted(line, start + 1) && isNumberWord(a.word(line, start + 2))) {
            double times = std::strtod(std::string(a.word(line, start + 2)).c_str(), nullptr);
            if (times >= 1 && times <= 200) {
                std::string text = "\"";
                for (int k = 0; k < static_cast<int>(times); ++k) {
                    text += w;
                }
                text += "\"";
                fix = text;
                advice = "; write the text out: " + text;
                report("M023", line, start, count - 1,
                       "a quoted " + q(w) + " is still the operator " + q(w) +
                           " (quotes only group words), so this gives 0" + advice,
                       fix);
                return;
            }
        }
        report("M023", line, at,
               "a quoted " + q(w) + " is still the operator " + q(w) +
                   " (quotes only group words), not a text" + advice);
    }

    void reportAdjacent(std::uint32_t line, std::size_t start, std::size_t at) {
        std::size_t count = a.words(line);
        bool allPlain = true;
        for (std::size_t i = start; i < count; ++i) {
            std::string_view w = a.word(line, i);
            allPlain = allPlain && !findOperator(w) && plainWord(w) && !a.quoted(line, i);
        }
        if (allPlain) {
            std::string text = "\"" + std::string(rangeSource(line, start, count - 1)) + "\"";
            report("M021", line, start, count - 1,
                   "several words without an operator: only " + q(a.word(line, count - 1)) +
                       " is kept; a text with spaces goes in double quotes",
                   text);
            return;
        }
        report("M021", line, at - 1, at,
               "no operator between " + q(a.word(line, at - 1)) + " and " + q(a.word(line, at)) +
                   ": only the last value of the expression is kept");
    }

    /// Walks the expression as the interpreter does and looks at what each operator meets.
    void checkReductions(std::uint32_t line, std::size_t start) {
        std::size_t count = a.words(line);
        std::vector<ExprValue> values;
        std::vector<std::size_t> ops;
        bool reported24 = false, reported25 = false, reported26 = false, reported28 = false;
        auto reduce = [&] {
            std::size_t opIndex = ops.back();
            ops.pop_back();
            std::string_view op = a.word(line, opIndex);
            ExprValue right{kNumber, SIZE_MAX}, left{kNumber, SIZE_MAX};
            if (!values.empty()) {
                right = values.back();
                values.pop_back();
            }
            if (!values.empty()) {
                left = values.back();
                values.pop_back();
            }
            auto isInput = [&](const ExprValue& v) {
                return v.word != SIZE_MAX && inputAt(line, v.word);
            };
            auto numberOnly = [&](const ExprValue& v) { return v.kinds == kNumber; };
            auto plainText = [&](const ExprValue& v) {
                return v.word != SIZE_MAX && v.kinds == kText && !reportedTypo(line, v.word);
            };
            std::size_t joinedNumber = SIZE_MAX;
            if (op == "+") {
                // "Total: " + a + b joins a and b one after the other: 12, not 3.
                bool textLeft = left.kinds == kText;
                if (textLeft && numberOnly(right)) {
                    joinedNumber = right.word == SIZE_MAX ? opIndex + 1 : right.word;
                    if (left.joinedNumber != SIZE_MAX && !reported28) {
                        reported28 = true;
                        report("M028", line, left.joinedNumber, joinedNumber,
                               "'+' goes left to right, and the left side is already a text: " +
                                   q(rangeSource(line, left.joinedNumber, joinedNumber)) +
                                   " joins the two numbers as texts instead of adding them; "
                                   "compute the sum into a variable first");
                    }
                }
                for (const ExprValue* side : {&left, &right}) {
                    const ExprValue* other = side == &left ? &right : &left;
                    if (!reported24 && isInput(*side) && numberOnly(*other)) {
                        reported24 = true;
                        report("M024", line, side->word,
                               q(a.word(line, side->word)) +
                                   " holds a text read by input, so '+' joins it with the number "
                                   "(\"4\" + 1 is \"41\") instead of adding; find the number "
                                   "first (see examples/guess.mrl)");
                    }
                }
            } else {
                bool repeat = op == "*";
                for (const ExprValue* side : {&left, &right}) {
                    bool leftOfRepeat = repeat && side == &left && (right.kinds & kNumber);
                    if (!reported25 && isInput(*side)) {
                        reported25 = true;
                        report("M025", line, side->word,
                               q(a.word(line, side->word)) + " holds a text read by input" +
                                   (leftOfRepeat ? std::string(", so '*' repeats the text")
                                                 : ", which counts as 0 in " + q(op)) +
                                   "; find the number first (see examples/guess.mrl)");
                    } else if (!reported26 && !leftOfRepeat && plainText(*side) &&
                               !isInput(*side)) {
                        reported26 = true;
                        std::string_view w = a.word(line, side->word);
                        report("M026", line, side->word,
                               q(w) + " is a text, which counts as 0 in " + q(op));
                    }
                }
            }
            values.push_back({combineKinds(op, left.kinds, right.kinds), SIZE_MAX, joinedNumber});
        };
        for (std::size_t i = start; i < count; ++i) {
            std::string_view w = a.word(line, i);
            if (int level = operatorLevel(w); level > 0) {
                while (!ops.empty() && operatorLevel(a.word(line, ops.back())) >= level) {
                    reduce();
                }
                ops.push_back(i);
            } else {
                values.push_back({a.kindsAt(line, i), i});
            }
        }
        while (!ops.empty()) {
            reduce();
        }
    }

    // ----- conditions -----

    void checkCondition(std::uint32_t line) {
        std::size_t count = a.words(line);
        std::string_view keyword = a.word(line, 0);
        std::string always = keyword == "while" ? "the loop never runs" : "it is always false";
        if (count < 4) {
            if (count == 2) {
                std::string_view w = a.word(line, 1);
                for (std::string_view c : {"==", "!=", ">=", "<=", ">", "<", "="}) {
                    std::size_t p = w.find(c);
                    if (p != std::string_view::npos && p > 0 && p + c.size() < w.size()) {
                        std::string_view cmp = c == "=" ? "==" : c;
                        std::string fix = std::string(w.substr(0, p)) + " " + std::string(cmp) +
                                          " " + std::string(w.substr(p + c.size()));
                        report("M030", line, 1,
                               q(w) + " is one word, so the condition has no comparison and " +
                                   always + "; did you mean " + q(fix) + "?",
                               fix);
                        return;
                    }
                }
                std::string fix = std::string(wordSource(line, 1)) + " == true";
                report("M030", line, 0, 1,
                       "a single value is never tested for truth: " + always + "; did you mean " +
                           q(std::string(keyword) + " " + fix) + "?",
                       std::string(keyword) + " " + fix);
                return;
            }
            report("M030", line, 0, count - 1,
                   "a condition is exactly value, comparison, value: with " +
                       std::to_string(count - 1) + " word" + (count == 2 ? "" : "s") + " " +
                       always);
            return;
        }
        std::string_view cmpWord = a.word(line, 2);
        Compare cmp = findComparison(cmpWord);
        bool arithmetic = false;
        if (cmp == Compare::Never) {
            static const std::pair<std::string_view, std::string_view> fixes[] = {
                {"=", "=="},   {"===", "=="}, {"=>", ">="}, {"=<", "<="}, {"<>", "!="},
                {"!==", "!="}, {"is", "=="},  {"eq", "=="}, {"ne", "!="}, {"equals", "=="},
                {"gt", ">"},   {"lt", "<"},   {"ge", ">="}, {"le", "<="}, {"=!", "!="}};
            std::string_view suggestion;
            for (const auto& [from, to] : fixes) {
                if (from == cmpWord) {
                    suggestion = to;
                }
            }
            if (findOperator(cmpWord)) {
                arithmetic = true;
                report("M031", line, 2,
                       q(cmpWord) + " is no comparison: a condition holds no arithmetic, so " +
                           always + "; compute the value into a variable first");
            } else if (!suggestion.empty()) {
                report("M031", line, 2,
                       q(cmpWord) + " is no comparison, so " + always + "; did you mean " +
                           q(suggestion) + "?",
                       std::string(suggestion));
            } else {
                report("M031", line, 2,
                       q(cmpWord) + " is no comparison (== != > < >= <=), so " + always);
            }
        }
        if (count > 4 && !arithmetic) {
            std::string_view w4 = a.word(line, 4);
            std::string why = (w4 == "and" || w4 == "or" || w4 == "&&" || w4 == "||")
                                  ? "one comparison per condition: nest a second if"
                              : findOperator(w4) ? "there is no arithmetic in a condition: "
                                                   "compute the value into a variable first"
                                                 : "a condition is value, comparison, value";
            report("M032", line, 4, count - 1,
                   "only " + q(rangeSource(line, 1, 3)) + " is tested; " + why);
        }
        for (std::size_t i : {std::size_t{1}, std::size_t{3}}) {
            checkOperand(line, i, false);
        }
        if (isOrderComparison(cmp)) {
            for (std::size_t i : {std::size_t{1}, std::size_t{3}}) {
                std::string_view w = a.word(line, i);
                std::uint8_t k = a.kindsAt(line, i);
                if (inputAt(line, i)) {
                    report("M033", line, i,
                           q(w) + " holds a text read by input, and texts have no order: " +
                               q(cmpWord) +
                               " is always false; find the number first (see "
                               "examples/guess.mrl)");
                    break;
                }
                if (known(k) && !(k & kNumber) && nearestAssignedIfPlain(line, i)) {
                    report("M033", line, i,
                           q(w) + " is " + (k & kText ? "a text" : "a list or dictionary") +
                               ", and only numbers have an order: " + q(cmpWord) +
                               " is always false");
                    break;
                }
            }
        }
        if (cmp != Compare::Never) {
            for (std::size_t i : {std::size_t{1}, std::size_t{3}}) {
                std::string_view w = a.word(line, i);
                std::string_view other = a.word(line, i == 1 ? 3 : 1);
                std::uint8_t k = a.kindsAt(line, i);
                if (known(k) && !(k & (kNumber | kText)) && kinds(other) == kNumber) {
                    report("M035", line, i,
                           q(w) + " holds a " + (k & kList ? "list" : "dictionary") +
                               ", which compares as its text form, never as a number; take its "
                               "size with len first");
                    break;
                }
            }
        }
    }

    /// True unless the word is a typo already reported as one.
    bool nearestAssignedIfPlain(std::uint32_t line, std::size_t index) {
        std::string_view w = a.word(line, index);
        if (!a.plainAt(line, index) || a.quoted(line, index)) {
            return true;
        }
        return nearestAssigned(w).empty();
    }

    // ----- other statements -----

    void checkPrint(std::uint32_t line) {
        std::size_t count = a.words(line);
        if (count < 2) {
            report("M015", line, 0,
                   "print without a value does nothing (print \"\" prints an "
                   "empty line)");
            return;
        }
        checkOperand(line, 1, false);
        if (count > 2) {
            std::string_view w2 = a.word(line, 2);
            std::string why =
                findOperator(w2)
                    ? "compute it first: set s = " + std::string(rangeSource(line, 1, count - 1)) +
                          ", then print s"
                    : "join the words first (set s = a + \" \" + b) or quote them";
            report("M016", line, 2, count - 1,
                   "print writes one word: only " + q(a.word(line, 1)) + " is printed; " + why);
        }
    }

    void checkInput(std::uint32_t line) {
        std::size_t count = a.words(line);
        if (count < 2) {
            report("M015", line, 0, "input without a name does nothing");
            return;
        }
        std::string_view w1 = a.word(line, 1);
        bool prompt = a.quoted(line, 1) || w1.find(' ') != std::string_view::npos ||
                      endsWith(w1, "?") || endsWith(w1, ":");
        if (prompt) {
            report("M014", line, 1, count - 1,
                   "input writes no prompt: " + q(w1) +
                       " is the name the line is stored under; print the prompt first, then "
                       "input NAME");
            return;
        }
        checkTarget(line, 1);
        if (count > 2) {
            report("M016", line, 2, count - 1,
                   "input reads into one name: the words after " + q(w1) + " are not read");
        }
    }

    void checkWait(std::uint32_t line) {
        std::size_t count = a.words(line);
        if (count < 2) {
            report("M015", line, 0, "wait without a number of seconds does nothing");
            return;
        }
        std::string_view w = a.word(line, 1);
        if (plainWord(w)) {
            std::size_t digits = 0;
            while (digits < w.size() &&
                   ((w[digits] >= '0' && w[digits] <= '9') || w[digits] == '.')) {
                ++digits;
            }
            std::string_view number = w.substr(0, digits);
            std::string_view unit = w.substr(digits);
            std::optional<std::string> fix;
            if (digits > 0 && isNumberWord(number)) {
                double value = std::strtod(std::string(number).c_str(), nullptr);
                if (unit == "s" || unit == "sec" || unit == "secs" || unit == "seconds") {
                    fix = std::string(number);
                } else if (unit == "ms") {
                    char buffer[64];
                    std::snprintf(buffer, sizeof buffer, "%g", value / 1000);
                    fix = buffer;
                } else if (unit == "m" || unit == "min") {
                    char buffer[64];
                    std::snprintf(buffer, sizeof buffer, "%g", value * 60);
                    fix = buffer;
                }
            }
            if (!checkTypo(line, 1)) {
                report("M067", line, 1,
                       q(w) +
                           " is no number, so wait does not pause; it takes a number of "
                           "seconds" +
                           (fix ? ": did you mean " + q(*fix) + "?" : std::string()),
                       fix);
            }
        } else {
            checkOperand(line, 1, false);
        }
        if (count > 2) {
            report("M016", line, 2, count - 1, "wait reads one word: the rest is not read");
        }
    }

    void checkDef(std::uint32_t line) {
        std::size_t count = a.words(line);
        if (count < 2) {
            report("M015", line, 0,
                   "def without a name defines nothing (its lines up to end are still skipped)");
            return;
        }
        if (checkParentheses(line, "def")) {
            return;
        }
    }

    /// def f(a, b) and call f(1, 2): the words hold parentheses and commas.
    bool checkParentheses(std::uint32_t line, std::string_view keyword) {
        std::size_t count = a.words(line);
        bool found = false;
        for (std::size_t i = 1; i < count; ++i) {
            std::string_view w = a.word(line, i);
            if (!a.quoted(line, i) &&
                (w.find('(') != std::string_view::npos || w.find(')') != std::string_view::npos ||
                 (w.size() > 1 && w.back() == ','))) {
                found = true;
            }
        }
        if (!found) {
            return false;
        }
        std::string rebuilt;
        std::string_view text = rangeSource(line, 1, count - 1);
        for (char c : text) {
            rebuilt += (c == '(' || c == ')' || c == ',') ? ' ' : c;
        }
        // Collapse the spaces left behind.
        std::string fix;
        for (char c : rebuilt) {
            if (c == ' ' && (fix.empty() || fix.back() == ' ')) {
                continue;
            }
            fix += c;
        }
        while (!fix.empty() && fix.back() == ' ') {
            fix.pop_back();
        }
        report("M017", line, 1, count - 1,
               "no parentheses or commas: words are separated by spaces, so the name is " +
                   q(a.word(line, 1)) + "; did you mean " + q(std::string(keyword) + " " + fix) +
                   "?",
               fix);
        return true;
    }

    void checkCall(std::uint32_t line, std::size_t nameIndex, std::size_t firstArgument) {
        std::size_t count = a.words(line);
        if (checkParentheses(line, nameIndex == 1 ? "call" : "set ... = call")) {
            return;
        }
        std::string_view fname = a.word(line, nameIndex);
        for (std::size_t i = firstArgument; i < count; ++i) {
            checkOperand(line, i, false);
        }
        auto it = a.functions.find(fname);
        if (it == a.functions.end()) {
            std::string_view near = nearestFunction(fname);
            if (!near.empty() && !likelyTypo(fname, near) && fname.size() >= 4) {
                near = {}; // f1 for f2, plot for plots: siblings, not slips
            }
            report("M050", line, nameIndex,
                   "no function " + q(fname) + " is defined anywhere, so the call does nothing" +
                       (near.empty() ? std::string() : "; did you mean " + q(near) + "?"),
                   near.empty() ? std::nullopt : std::optional<std::string>(near));
            return;
        }
        const std::vector<ScriptFunction>& defs = it->second;
        const Summary& sum = summary(fname, defs);
        // A top-level call before every def line of the function: nothing is defined yet.
        if (a.lineFunction[line] == kNone && !sum.nested && sum.lines.front() > line) {
            std::uint32_t loop = a.outerLoop[line];
            bool inLoop = false;
            if (loop != kNone) {
                const Block& body = outline.blocks[loop].block;
                auto at = std::lower_bound(sum.lines.begin(), sum.lines.end(), body.begin);
                inLoop = at != sum.lines.end() && *at < body.end;
            }
            if (!inLoop) {
                report("M051", line, nameIndex,
                       q(fname) + " is defined on line " +
                           std::to_string(lineNumber(defs[0].line)) +
                           ", which has not run yet: the call does nothing; move the def above "
                           "the call");
                return;
            }
        }
        std::size_t params = defs[0].params.size();
        bool same = sum.sameArity;
        std::size_t arguments = count > firstArgument ? count - firstArgument : 0;
        if (same && arguments != params) {
            bool hasOperator = false;
            for (std::size_t i = firstArgument; i < count; ++i) {
                hasOperator = hasOperator || findOperator(a.word(line, i)).has_value();
            }
            std::string message = q(fname) + " takes " + std::to_string(params) + " argument" +
                                  (params == 1 ? "" : "s") + " but gets " +
                                  std::to_string(arguments);
            if (arguments > params) {
                message += hasOperator ? ": arguments are single words, so compute the value "
                                         "into a variable first"
                                       : ": the extra ones are not read";
                report("M052", line, firstArgument + params, count - 1, message);
            } else {
                message += ": " + q(defs[0].params[arguments]) +
                           " is left unbound, so it reads a caller's variable of that name or "
                           "the word itself";
                report("M052", line, nameIndex, message);
            }
        }
        if (nameIndex == 4) {
            if (!sum.returns) {
                report("M053", line, nameIndex,
                       q(fname) + " never runs return, so " + q(a.word(line, 1)) +
                           " is left as it was; add 'return VALUE' to it or use call");
            }
        }
    }

    void checkContainerStatement(std::uint32_t line, Statement st) {
        std::size_t count = a.words(line);
        const StatementForm& form = statementForm(st);
        std::string_view keyword = a.word(line, 0);
        if (count < form.minWords) {
            report("M015", line, 0, count - 1,
                   q(keyword) + " needs " + std::string(form.form) + " and does nothing without " +
                       "them");
            return;
        }
        std::size_t used = form.minWords;
        if (count > used) {
            std::string why =
                st == Statement::List || st == Statement::Dict
                    ? std::string(keyword) + " makes an empty one: the words after " +
                          "the name are not added"
                : st == Statement::Push
                    ? "push appends one value: the rest is "
                      "not added"
                    : "the words after " + q(a.word(line, used - 1)) + " are not read";
            report("M016", line, used, count - 1, why);
        }
        switch (st) {
        case Statement::List:
        case Statement::Dict:
            checkTarget(line, 1);
            break;
        case Statement::Len:
            checkTarget(line, 1);
            if (!checkSwappedLen(line)) {
                checkOperand(line, 2, false);
            }
            break;
        case Statement::Push:
            if (!checkContainer(line, 1, kList, "push", "list")) {
                checkOperand(line, 2, false);
            }
            break;
        case Statement::At:
        case Statement::SetAt:
            if (checkSwappedIndex(line)) {
                break;
            }
            checkOperand(line, 1, false);
            if (st == Statement::At) {
                checkTarget(line, 3);
                checkOperand(line, 2, false);
            } else {
                checkOperand(line, 3, false);
            }
            checkIndexedContainer(line, st);
            break;
        case Statement::DictSet:
            if (!checkContainer(line, 1, kDict, "dict_set", "dictionary")) {
                checkOperand(line, 3, false);
            }
            break;
        case Statement::DictGet:
            checkTarget(line, 1);
            if (!checkSwappedDictGet(line)) {
                checkContainer(line, 2, kDict, "dict_get", "dictionary");
            }
            break;
        default:
            break;
        }
    }

    /// push, dict_set, dict_get: the container must be a name that holds one.
    bool checkContainer(std::uint32_t line, std::size_t index, std::uint8_t kind,
                        std::string_view keyword, std::string_view what) {
        std::string_view w = a.word(line, index);
        const ScriptName* n = a.name(w);
        if (!n) {
            if (isTruthWord(w) || isNumberWord(w) || checkTypo(line, index)) {
                return true;
            }
            report("M061", line, index,
                   q(w) + " is never assigned, so " + std::string(keyword) +
                       " does nothing here; make it first with " +
                       (kind == kList ? "list " : "dict ") + std::string(w));
            return true;
        }
        if (known(n->kinds) && !(n->kinds & kind)) {
            report("M065", line, index,
                   q(w) + " never holds a " + std::string(what) + ", so " + std::string(keyword) +
                       " does nothing here");
            return true;
        }
        return false;
    }

    void checkIndexedContainer(std::uint32_t line, Statement st) {
        std::string_view w = a.word(line, 2);
        const ScriptName* n = a.name(w);
        if (n && known(n->kinds) && !(n->kinds & (kList | kText))) {
            report("M065", line, 2,
                   q(w) + " never holds a list or a text, so " +
                       std::string(st == Statement::At ? "at" : "set_at") + " does nothing here" +
                       (n->kinds & kDict ? std::string("; a dictionary is read with dict_get")
                                         : std::string()));
        }
    }

    bool listOrDictOnly(std::string_view w) const {
        const ScriptName* n = a.name(w);
        return n && known(n->kinds) && !(n->kinds & ~(kList | kDict));
    }

    /// at L 1 x and set_at L 1 x: the container first.
    bool checkSwappedIndex(std::uint32_t line) {
        std::string_view w1 = a.word(line, 1);
        std::string_view w2 = a.word(line, 2);
        if (listOrDictOnly(w1) && kinds(w2) == kNumber) {
            std::string fix =
                std::string(wordSource(line, 2)) + " " + std::string(wordSource(line, 1));
            report("M066", line, 1, 2,
                   "the index comes first: " + std::string(a.word(line, 0)) +
                       " INDEX CONTAINER ...; did you mean " + q(fix) + "?",
                   fix);
            return true;
        }
        return false;
    }

    /// len L n: the name the size is stored under comes first.
    bool checkSwappedLen(std::uint32_t line) {
        std::string_view w1 = a.word(line, 1);
        std::string_view w2 = a.word(line, 2);
        const ScriptName* target = a.name(w1);
        if (!target) {
            return false;
        }
        bool madeContainer = target->madeContainer;
        const ScriptName* operand = a.name(w2);
        bool operandNotContainer =
            !operand || !operand->kinds || (known(operand->kinds) && operand->kinds == kNumber);
        if (madeContainer && operandNotContainer && !isNumberWord(w2)) {
            std::string fix =
                std::string(wordSource(line, 2)) + " " + std::string(wordSource(line, 1));
            report("M066", line, 1, 2,
                   "len NAME OPERAND stores the size of OPERAND under NAME: this overwrites " +
                       q(w1) + "; did you mean " + q("len " + fix) + "?",
                   fix);
            return true;
        }
        return false;
    }

    /// dict_get d name key: the target comes first.
    bool checkSwappedDictGet(std::uint32_t line) {
        std::string_view w1 = a.word(line, 1);
        std::string_view w2 = a.word(line, 2);
        const ScriptName* target = a.name(w1);
        const ScriptName* dict = a.name(w2);
        if (target && known(target->kinds) && target->kinds == kDict &&
            !(dict && (dict->kinds & (kDict | kAny)))) {
            std::string fix =
                std::string(wordSource(line, 2)) + " " + std::string(wordSource(line, 1));
            report("M066", line, 1, 2,
                   "dict_get NAME DICT KEY: the target name comes first; did you mean " +
                       q("dict_get " + fix) + "?",
                   fix);
            return true;
        }
        return false;
    }

    // ----- blocks -----

    void checkBlocks() {
        std::uint32_t n = a.lines;
        // Where an elif or else cut a while or def body short, and which else ended a chain.
        std::vector<std::uint32_t> cutBy(n, kNone);
        for (std::uint32_t b = 0; b < outline.blocks.size(); ++b) {
            const OutlineBlock& block = outline.blocks[b];
            if (block.block.stop == BlockStop::Split) {
                cutBy[block.block.end] = b;
            }
        }
        bool missingEnd = false;
        for (const OutlineBlock& block : outline.blocks) {
            if (block.block.stop == BlockStop::EndOfProgram) {
                missingEnd = true;
            }
        }
        // Prefix counts of lines that leave a loop (or may, through a call).
        std::vector<std::uint32_t> leaves(n + 1, 0);
        for (std::uint32_t line = 0; line < n; ++line) {
            Statement st = source.statement(line);
            bool leaving = st == Statement::Exit || st == Statement::Return ||
                           ((st == Statement::Call || st == Statement::SetCall) &&
                            a.words(line) > (st == Statement::Call ? 1u : 4u) &&
                            hasFunction(a.word(line, st == Statement::Call ? 1 : 4)));
            leaves[line + 1] = leaves[line] + (leaving ? 1 : 0);
        }

        // Ends that an earlier report already explains: that of a foreach and of a lost elif or
        // else (found as the interpreter matches ends), and that of a line skipped for its first
        // word, such as for or function (found by the indentation).
        std::vector<char> explained(n, 0);
        std::vector<std::vector<std::uint32_t>> pendingAt(n);
        std::unordered_map<std::uint32_t, std::uint32_t> pending; // by unit: openers waiting
        for (std::uint32_t line = 0; line < n; ++line) {
            Statement st = source.statement(line);
            bool lostArm =
                blockRole(st) == BlockRole::Splits && outline.roles[line] == LineRole::Skipped;
            if (st == Statement::Foreach || lostArm) {
                Block block = source.blocks().gather(line, n);
                for (int hops = 0; hops < 1000 && block.stop == BlockStop::Split &&
                                   outline.roles[block.end] == LineRole::Skipped;
                     ++hops) {
                    block = source.blocks().gather(block.end, n);
                }
                if (block.stop == BlockStop::End && outline.roles[block.end] == LineRole::Skipped) {
                    explained[block.end] = 1;
                }
            } else if ((st == Statement::None && looksLikeOpener(a.word(line, 0))) ||
                       (st == Statement::Else && a.words(line) >= 2 && a.word(line, 1) == "if")) {
                // A skipped opener, or the if of an else if: the next end of the same unit that
                // closes nothing was meant for it (for else if, after the chain's own end).
                std::uint32_t from =
                    st == Statement::Else ? source.blocks().gather(line, n).next : line + 1;
                if (from < n) {
                    pendingAt[from].push_back(outline.lineBlock[line]);
                }
            }
            for (std::uint32_t unit : pendingAt[line]) {
                ++pending[unit];
            }
            if (st == Statement::End && outline.roles[line] == LineRole::Skipped) {
                auto it = pending.find(outline.lineBlock[line]);
                if (it != pending.end() && it->second > 0) {
                    --it->second;
                    explained[line] = 1;
                }
            }
        }

        // An arm's chain starts at the if whose previous arm stopped at the arm's line.
        std::vector<std::uint32_t> closes(n, kNone);
        std::vector<std::uint32_t> chainStart(outline.blocks.size());
        std::vector<std::uint32_t> stoppedAt(n + 1, kNone); // by line: the block that stopped there
        for (std::uint32_t b = 0; b < outline.blocks.size(); ++b) {
            const OutlineBlock& block = outline.blocks[b];
            std::uint32_t opener = block.block.opener;
            chainStart[b] = opener;
            if (blockRole(block.kind) == BlockRole::Splits && stoppedAt[opener] != kNone) {
                chainStart[b] = chainStart[stoppedAt[opener]];
            }
            stoppedAt[block.block.next] = b;
            if (block.block.stop == BlockStop::End) {
                closes[block.block.end] = chainStart[b];
            }
        }
        std::uint32_t lastMisplaced = kNone;
        for (std::uint32_t line = 0; line < n; ++line) {
            Statement st = source.statement(line);
            LineRole role = outline.roles[line];
            if (st == Statement::End && role == LineRole::Skipped && !explained[line]) {
                reportStrayEnd(line, closes, lastMisplaced);
            }
            if (role == LineRole::Closer && closes[line] != kNone &&
                indent(line) != indent(closes[line])) {
                lastMisplaced = line;
            } else if (role == LineRole::Closer) {
                lastMisplaced = kNone;
            }
            if ((st == Statement::Elif || st == Statement::Else) && role == LineRole::Skipped) {
                reportLostArm(line, cutBy[line]);
            }
            if ((st == Statement::Return || st == Statement::Exit) && role == LineRole::Statement &&
                line + 1 < n && outline.lineBlock[line + 1] == outline.lineBlock[line] &&
                outline.roles[line + 1] == LineRole::Statement) {
                report("M045", line + 1, 0,
                       "this line never runs: " + q(a.word(line, 0)) + " on line " +
                           std::to_string(lineNumber(line)) + " ends the block before it");
            }
        }
        for (std::uint32_t b = 0; b < outline.blocks.size(); ++b) {
            const OutlineBlock& block = outline.blocks[b];
            if (block.kind == Statement::While) {
                checkLoop(block, leaves);
            }
        }
        if (missingEnd) {
            reportMissingEnds();
        }
    }

    void reportStrayEnd(std::uint32_t line, const std::vector<std::uint32_t>& closes,
                        std::uint32_t misplaced) {
        if (misplaced != kNone && indent(line) == indent(closes[misplaced])) {
            std::uint32_t opener = closes[misplaced];
            report("M041", misplaced, 0,
                   "this end closes the " + q(a.word(opener, 0)) + " of line " +
                       std::to_string(lineNumber(opener)) +
                       " early, going by the indentation; the lines after it run outside that "
                       "block and the end on line " +
                       std::to_string(lineNumber(line)) + " closes nothing");
            return;
        }
        report("M041", line, 0,
               "this end closes no block, so it is skipped; an earlier end may have closed a "
               "block too early");
    }

    void reportLostArm(std::uint32_t line, std::uint32_t cutter) {
        std::string_view w = a.word(line, 0);
        if (cutter != kNone) {
            const OutlineBlock& block = outline.blocks[cutter];
            std::uint32_t opener = block.block.opener;
            if (block.kind == Statement::While || block.kind == Statement::Def) {
                report("M042", line, 0,
                       q(w) + " at the level of the " + q(a.word(opener, 0)) + " body of line " +
                           std::to_string(lineNumber(opener)) +
                           " ends that body here; the lines after it run once as ordinary lines "
                           "and its end closes nothing. Put the " +
                           std::string(w) + " inside an if");
                return;
            }
            if (block.kind == Statement::Else) {
                report("M042", line, 0,
                       q(w) + " after the chain's else (line " +
                           std::to_string(lineNumber(opener)) +
                           ") is skipped, and the lines after it run whatever the condition");
                return;
            }
        }
        report("M042", line, 0,
               q(w) + " outside an if chain is skipped, and the lines after it run as ordinary "
                      "lines");
    }

    /// while L op R where nothing in the body assigns L or R, leaves the loop or calls out.
    void checkLoop(const OutlineBlock& block, const std::vector<std::uint32_t>& leaves) {
        std::uint32_t opener = block.block.opener;
        if (a.words(opener) < 4 || findComparison(a.word(opener, 2)) == Compare::Never) {
            return;
        }
        std::uint32_t begin = block.block.begin;
        std::uint32_t end = block.block.end;
        if (leaves[end] - leaves[begin] > 0) {
            return;
        }
        std::vector<std::string_view> watched;
        for (std::size_t i : {std::size_t{1}, std::size_t{3}}) {
            std::string_view w = a.word(opener, i);
            const ScriptName* n = a.name(w);
            if (!n || isTruthWord(w)) {
                continue;
            }
            for (const std::vector<std::uint32_t>* lines : {&n->assigned, &n->changed}) {
                auto it = std::lower_bound(lines->begin(), lines->end(), begin);
                if (it != lines->end() && *it < end) {
                    return; // the body changes it
                }
            }
            watched.push_back(w);
        }
        if (watched.empty()) {
            return;
        }
        std::string names = q(watched[0]);
        if (watched.size() == 2 && watched[1] != watched[0]) {
            names += " or " + q(watched[1]);
        }
        report("M046", opener, 1, 3,
               "nothing in this loop changes " + names +
                   ", so the condition never changes: the loop runs never or forever");
    }

    /// Blocks that run to the end of the file: find the opener that lacks its end from the
    /// indentation, and the line before which the end most likely belongs.
    void reportMissingEnds() {
        std::uint32_t n = a.lines;
        // Match each end with the innermost open opener at its own indentation; openers indented
        // deeper than it were left without theirs. Open openers are kept by indentation too, so
        // that finding the match does not walk the stack.
        std::vector<std::uint32_t> stack;                                     // opener lines
        std::unordered_map<std::uint32_t, std::vector<std::size_t>> byIndent; // stack positions
        std::vector<std::uint32_t> lacking;
        auto popTo = [&](std::size_t size, bool lack) {
            while (stack.size() > size) {
                std::uint32_t opener = stack.back();
                byIndent[indent(opener)].pop_back();
                if (lack) {
                    lacking.push_back(opener);
                }
                stack.pop_back();
            }
        };
        for (std::uint32_t line = 0; line < n; ++line) {
            BlockRole role = blockRole(source.statement(line));
            if (role == BlockRole::Opens || role == BlockRole::Matching) {
                byIndent[indent(line)].push_back(stack.size());
                stack.push_back(line);
            } else if (role == BlockRole::Closes && !stack.empty()) {
                auto it = byIndent.find(indent(line));
                if (it == byIndent.end() || it->second.empty()) {
                    popTo(stack.size() - 1, false);
                } else {
                    std::size_t match = it->second.back();
                    popTo(match + 1, true);
                    popTo(match, false);
                }
            }
        }
        popTo(0, true);
        std::sort(lacking.begin(), lacking.end());
        if (lacking.empty()) {
            // No indentation to go by: name the outermost block that runs to the end.
            for (const OutlineBlock& block : outline.blocks) {
                if (block.block.stop == BlockStop::EndOfProgram && block.parent == kTopLevel) {
                    report("M040", block.block.opener, 0,
                           "no end closes this " + q(a.word(block.block.opener, 0)) +
                               ": its block runs to the end of the file");
                    return;
                }
            }
            return;
        }
        // For every line, the next line indented no deeper: where a block opened there ends.
        std::vector<std::uint32_t> nextShallower(n, kNone);
        std::vector<std::uint32_t> waiting;
        for (std::uint32_t line = 0; line < n; ++line) {
            while (!waiting.empty() && indent(line) <= indent(waiting.back())) {
                nextShallower[waiting.back()] = line;
                waiting.pop_back();
            }
            waiting.push_back(line);
        }
        for (std::uint32_t opener : lacking) {
            std::uint32_t ind = indent(opener);
            bool chain = source.statement(opener) == Statement::If;
            std::uint32_t place = nextShallower[opener];
            // The arms of an if at its own indentation belong to it.
            for (int hops = 0; chain && place != kNone && hops < 1000 && indent(place) == ind &&
                               blockRole(source.statement(place)) == BlockRole::Splits;
                 ++hops) {
                place = nextShallower[place];
            }
            std::string where =
                place == kNone ? "it most likely belongs at the end of the file"
                : place == opener + 1
                    ? "the indentation does not say where it belongs" // its body is not indented
                    : "by the indentation it most likely belongs before line " +
                          std::to_string(lineNumber(place));
            report("M040", opener, 0,
                   "this " + q(a.word(opener, 0)) +
                       " has no end of its own, so its block takes in the lines that follow; " +
                       where);
        }
    }

    // ----- functions -----

    void checkFunctions() {
        for (const auto& [fname, defs] : a.functions) {
            const ScriptFunction* first = nullptr;
            for (const ScriptFunction& f : defs) {
                if (!f.unconditional) {
                    continue;
                }
                if (first) {
                    report("M055", f.line, 1,
                           q(fname) + " is already defined on line " +
                               std::to_string(lineNumber(first->line)) +
                               "; this def replaces it from here on");
                } else {
                    first = &f;
                }
            }
        }
    }

    // ----- names -----

    void checkNames() {
        // Reads at the top level: before the first assignment there, or of a name that only
        // function calls assign (their locals are gone once they return).
        for (std::uint32_t line = 0; line < a.lines; ++line) {
            if (a.lineFunction[line] != kNone) {
                continue;
            }
            forEachRead(line, [&](std::size_t index) { checkTopLevelRead(line, index); });
        }
        // Assigned and never read, beside a similar name that is read.
        NearWords readNear;
        bool any = false;
        std::vector<char> read(a.names.size(), 0);
        for (std::uint32_t line = 0; line < a.lines; ++line) {
            forEachRead(line, [&](std::size_t index) {
                if (const ScriptName* n = a.nameAt(line, index)) {
                    read[static_cast<std::size_t>(n - a.names.data())] = 1;
                }
            });
        }
        for (std::uint32_t id = 0; id < a.names.size(); ++id) {
            if (read[id] && a.names[id].text.size() >= 4) {
                readNear.add(a.names[id].text);
                any = true;
            }
        }
        if (!any) {
            return;
        }
        for (std::uint32_t id = 0; id < a.names.size(); ++id) {
            const ScriptName& n = a.names[id];
            if (read[id] || n.param || n.assigned.empty() || n.text.size() < 4) {
                continue;
            }
            std::string_view near = readNear.nearest(n.text);
            if (near.empty() || !likelyTypo(n.text, near)) {
                continue;
            }
            std::uint32_t line = n.assigned.front();
            std::size_t index = targetIndex(line);
            if (index == SIZE_MAX) {
                continue;
            }
            report("M063", line, index,
                   q(n.text) + " is assigned but never read, while " + q(near) +
                       " is read; did you mean " + q(near) + "?",
                   std::string(near));
        }
    }

    /// The word that a line stores under, or SIZE_MAX.
    std::size_t targetIndex(std::uint32_t line) const {
        for (std::size_t i = 1; i < a.words(line) && i <= 4; ++i) {
            if (statementForm(source.statement(line)).role(i) == WordRole::Target) {
                return i;
            }
        }
        if (source.statement(line) == Statement::SetAt) {
            return 2;
        }
        return SIZE_MAX;
    }

    void checkTopLevelRead(std::uint32_t line, std::size_t index) {
        // Keys are bare words by habit (dict_set ages ada 36); a name elsewhere is no reason to
        // doubt them.
        Statement st = source.statement(line);
        if ((st == Statement::DictSet && index == 2) || (st == Statement::DictGet && index == 3)) {
            return;
        }
        std::string_view w = a.word(line, index);
        const ScriptName* n = a.nameAt(line, index);
        if (!n || isTruthWord(w)) {
            return;
        }
        if (n->firstTopAssign == kNone) {
            if (!n->assigned.empty() || n->param) {
                std::uint32_t where = n->assigned.empty() ? kNone : n->assigned.front();
                report("M068", line, index,
                       q(w) + " is assigned only inside functions" +
                           (where == kNone ? std::string(" (as a parameter)")
                                           : " (line " + std::to_string(lineNumber(where)) + ")") +
                           ", where it is a local of the call and is gone once it returns; here "
                           "it is the text " +
                           q(w) + ". Assign it at the top level first to share it");
            }
            return;
        }
        if (line >= n->firstTopAssign && !(line == n->firstTopAssign && isSelfRead(line, index))) {
            return;
        }
        // A read inside a loop that assigns the name later in its body is fine after one pass.
        std::uint32_t loop = a.outerLoop[line];
        if (loop != kNone) {
            const Block& body = outline.blocks[loop].block;
            auto it = std::lower_bound(n->assigned.begin(), n->assigned.end(), body.begin);
            if (it != n->assigned.end() && *it < body.end) {
                return;
            }
        }
        report("M062", line, index,
               q(w) + " is read before its first assignment (line " +
                   std::to_string(lineNumber(n->firstTopAssign)) + "), so here it is the text " +
                   q(w));
    }

    /// set x = x + 1 as the first assignment of x reads x before it.
    bool isSelfRead(std::uint32_t line, std::size_t index) const {
        return index != targetIndex(line);
    }

    /// Calls onRead(index) for every word of a line that is read as a value.
    template <class OnRead> void forEachRead(std::uint32_t line, OnRead&& onRead) const {
        Statement st = source.statement(line);
        if (!runsAsStatement(st)) {
            return;
        }
        const StatementForm& form = statementForm(st);
        std::size_t count = a.words(line);
        for (std::size_t i = 1; i < count; ++i) {
            WordRole role = form.role(i);
            std::string_view w = a.word(line, i);
            switch (role) {
            case WordRole::Operand:
            case WordRole::Container:
            case WordRole::Left:
            case WordRole::Right:
            case WordRole::Arguments:
                onRead(i);
                break;
            case WordRole::Expression:
                if (count >= 4 && i >= 3 && !findOperator(w)) {
                    onRead(i);
                }
                break;
            default:
                break;
            }
        }
    }
};

// ----- ignore comments and options -----

struct Ignores {
    std::vector<std::string> file;
    std::vector<std::vector<std::string>> byLine; // by source line
};

/// "marlun-check: ignore M060 M061" in a comment; an empty list ignores everything.
std::optional<std::vector<std::string>> parseIgnore(std::string_view comment) {
    std::size_t at = comment.find("marlun-check:");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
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
        if (code.size() < 2 || code[0] != 'M') {
            break;
        }
        kept.push_back(code);
    }
    if (kept.empty()) {
        kept.push_back("");
    }
    return kept;
}

bool matches(const std::vector<std::string>& codes, std::string_view code) {
    return std::any_of(codes.begin(), codes.end(),
                       [&](const std::string& c) { return startsWith(code, c); });
}

} // namespace

std::vector<Finding> checkScript(const SourceFile& source, const CheckOptions& options) {
    std::vector<Finding> findings = Checker(source).run();

    std::vector<std::string> fileIgnores;
    std::vector<std::vector<std::string>> lineIgnores(source.lineCount());
    bool beforeFirst = true;
    for (std::size_t i = 0; i < source.lineCount(); ++i) {
        const SourceLine& line = source.line(i);
        if (line.programLine != kNoLine) {
            beforeFirst = false;
        }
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
        if (!options.select.empty() && !matches(options.select, f.code)) {
            return true;
        }
        if (matches(options.ignore, f.code) || matches(fileIgnores, f.code)) {
            return true;
        }
        return f.line >= 1 && f.line <= lineIgnores.size() &&
               matches(lineIgnores[f.line - 1], f.code);
    });
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& x, const Finding& y) {
        return x.line != y.line       ? x.line < y.line
               : x.column != y.column ? x.column < y.column
                                      : x.code < y.code;
    });
    return findings;
}

ScriptModel modelScript(const SourceFile& source) {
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
