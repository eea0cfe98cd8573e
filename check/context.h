// What every rule of the checker shares: the script, what the analysis worked out about it, and
// `report`, which keeps a finding only when its code is enabled. Rules are independent passes
// (rules.h); none reads what another reported.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "check/analysis.h"
#include "check/checker.h"
#include "check/codes.h"
#include "check/flow.h"
#include "reader/operators.h"

namespace marlun {

const CodeInfo& codeInfo(Code code);

/// Whether a code is named by a list of codes and prefixes (M060, M06).
bool codeMatches(const std::vector<std::string>& codes, std::string_view code);

class CheckContext {
  public:
    CheckContext(const SourceFile& file, const CheckOptions& options);

    const SourceFile& source;
    ScriptAnalysis a;
    const Outline& outline;
    std::vector<Finding> findings;

    bool enabled(Code code) const { return enabledCodes[static_cast<std::size_t>(code)]; }
    bool anyEnabled(std::span<const Code> codes) const {
        return std::any_of(codes.begin(), codes.end(), [&](Code c) { return enabled(c); });
    }

    void reportBytes(Code code, std::uint32_t line, std::uint32_t begin, std::uint32_t end,
                     std::string message, std::optional<std::string> replacement = std::nullopt);
    void report(Code code, std::uint32_t line, std::size_t first, std::size_t last,
                std::string message, std::optional<std::string> replacement = std::nullopt) {
        if (enabled(code)) {
            reportBytes(code, line, source.span(line, first).begin, source.span(line, last).end,
                        std::move(message), std::move(replacement));
        }
    }
    void report(Code code, std::uint32_t line, std::size_t index, std::string message,
                std::optional<std::string> replacement = std::nullopt) {
        report(code, line, index, index, std::move(message), std::move(replacement));
    }

    // ----- the text of the script -----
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
    std::string lineText(std::uint32_t line) const { return std::to_string(lineNumber(line)); }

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

    /// The assigned name (or parameter) one edit or a letter case away, or empty.
    std::string_view nearestAssigned(std::string_view w);
    std::string_view nearestFunction(std::string_view w);
    /// The name that word `index` of a line is most likely a slip for, or empty: a word read as
    /// its own text, one edit or a letter case from an assigned name.
    std::string_view typoOf(std::uint32_t line, std::size_t index);
    /// Whether a def or call line holds parentheses or commas (the form of other languages).
    bool hasParentheses(std::uint32_t line) const;

    /// What the calls of one function need to know of all its defs.
    struct Summary {
        std::vector<std::uint32_t> lines; // def lines, in order
        bool nested = false;              // some def stands in a function body
        bool sameArity = true;
        bool returns = false;
    };
    const Summary& summary(std::string_view fname);

    /// The flow model, worked out on first use.
    const FlowModel& flow() {
        if (!flowModel) {
            flowModel.emplace(*this);
        }
        return *flowModel;
    }

  private:
    std::bitset<kCodeCount> enabledCodes;
    NearWords assignedNear;
    bool assignedNearBuilt = false;
    NearWords functionNear;
    bool functionNearBuilt = false;
    std::unordered_map<std::string_view, Summary> summaries;
    std::optional<FlowModel> flowModel;
};

/// The shared view a rule family works through: plain names for the script and its helpers.
struct RuleView {
    explicit RuleView(CheckContext& context)
        : c(context), a(context.a), source(context.source), outline(context.outline) {}

    CheckContext& c;
    ScriptAnalysis& a;
    const SourceFile& source;
    const Outline& outline;

    std::string_view sourceText(std::uint32_t line) const { return c.sourceText(line); }
    std::string_view wordSource(std::uint32_t line, std::size_t index) const {
        return c.wordSource(line, index);
    }
    std::string_view rangeSource(std::uint32_t line, std::size_t first, std::size_t last) const {
        return c.rangeSource(line, first, last);
    }
    std::uint32_t indent(std::uint32_t line) const { return c.indent(line); }
    std::uint32_t lineNumber(std::uint32_t line) const { return c.lineNumber(line); }
    bool assigned(std::string_view w) const { return c.assigned(w); }
    bool hasFunction(std::string_view w) const { return c.hasFunction(w); }
    bool plainWord(std::string_view w) const { return c.plainWord(w); }
    std::uint8_t kinds(std::string_view w) const { return c.kinds(w); }
    static bool known(std::uint8_t k) { return CheckContext::known(k); }
    bool inputAt(std::uint32_t line, std::size_t index) const { return c.inputAt(line, index); }
    std::string_view nearestAssigned(std::string_view w) { return c.nearestAssigned(w); }
    std::string_view nearestFunction(std::string_view w) { return c.nearestFunction(w); }
};

/// How a script turns a text read by input into a number, for the messages that need it.
inline constexpr std::string_view kFindNumber =
    "turn it into a number first: count a number up from 0 until it == the text (== compares a "
    "text and a number by their text forms)";

inline std::string q(std::string_view w) {
    return "'" + std::string(w) + "'";
}

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
bool isCompoundAssign(std::string_view w);
/// Whether `w` is more likely a slip for `near` than a word of its own.
bool likelyTypo(std::string_view w, std::string_view near);
/// Words that other languages use as operators, which an expression reads as values.
bool isForeignOperator(std::string_view w);

/// Calls onRead(index) for every word of a line that is read as a value.
template <class OnRead>
void forEachRead(const CheckContext& c, std::uint32_t line, OnRead&& onRead) {
    Statement st = c.source.statement(line);
    if (!runsAsStatement(st)) {
        return;
    }
    const StatementForm& form = statementForm(st);
    std::size_t count = c.a.words(line);
    for (std::size_t i = 1; i < count; ++i) {
        switch (form.role(i)) {
        case WordRole::Operand:
        case WordRole::Container:
        case WordRole::Left:
        case WordRole::Right:
        case WordRole::Arguments:
            onRead(i);
            break;
        case WordRole::Expression:
            if (count >= 4 && i >= 3 && !findOperator(c.a.word(line, i))) {
                onRead(i);
            }
            break;
        default:
            break;
        }
    }
}

} // namespace marlun
