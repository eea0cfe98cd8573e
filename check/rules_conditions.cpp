// Conditions of if, elif and while: exactly value, comparison, value, and a comparison that can
// hold for the values the two sides may have.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "check/context.h"
#include "check/rules.h"
#include "reader/operators.h"

namespace marlun {

namespace {

// Only the four order comparisons trigger the checks for texts, lists and dictionaries in
// checkCondition; == and != are handled separately there, because texts can still be equal.
bool isOrderComparison(Compare c) {
    return c == Compare::Greater || c == Compare::Less || c == Compare::GreaterEqual ||
           c == Compare::LessEqual;
}

struct ConditionRules : RuleView {
    using RuleView::RuleView;

    // Word 0 is the keyword, and words 1, 2 and 3 are left value, comparison and right value. A
    // line with fewer than four words ends in one of the three early returns, so the later checks
    // may read words 1 to 3 without bounds checks.
    void checkCondition(std::uint32_t line) {
        std::size_t count = a.words(line);
        std::string_view keyword = a.word(line, 0);
        // A while whose condition never holds skips its body entirely, so the message names that
        // instead of "false".
        std::string always = keyword == "while" ? "the loop never runs" : "it is always false";
        if (count < 4) {
            if (count == 2) {
                std::string_view w = a.word(line, 1);
                // Two-character signs come before the one-character ones, so "x>=5" splits at ">="
                // into "x >= 5" and not at ">" into "x > =5".
                for (std::string_view sign : {"==", "!=", ">=", "<=", ">", "<", "="}) {
                    std::size_t p = w.find(sign);
                    // Text is required on both sides of the sign, so words like "-5" or "x=" are
                    // not split and instead fall through to the single-value report.
                    if (p != std::string_view::npos && p > 0 && p + sign.size() < w.size()) {
                        std::string_view cmp = sign == "=" ? "==" : sign;
                        std::string fix = std::string(w.substr(0, p)) + " " + std::string(cmp) +
                                          " " + std::string(w.substr(p + sign.size()));
                        c.report(Code::M030, line, 1,
                                 q(w) + " is one word, so the condition has no comparison and " +
                                     always + "; did you mean " + q(fix) + "?",
                                 fix);
                        return;
                    }
                }
                // A lone value with no sign in it gets "== true" as the suggested comparison,
                // keeping the word's source form.
                std::string fix = std::string(wordSource(line, 1)) + " == true";
                c.report(Code::M030, line, 0, 1,
                         "a single value is never tested for truth: " + always + "; did you mean " +
                             q(std::string(keyword) + " " + fix) + "?",
                         std::string(keyword) + " " + fix);
                return;
            }
            // Reached for counts 1 and 3, because count 2 always returns above; with "if a >" the
            // count is 3 and the report says 2 words.
            c.report(Code::M030, line, 0, count - 1,
                     "a condition is exactly value, comparison, value: with " +
                         std::to_string(count - 1) + " word" + (count == 2 ? "" : "s") + " " +
                         always);
            return;
        }
        std::string_view cmpWord = a.word(line, 2);
        Compare cmp = findComparison(cmpWord);
        bool arithmetic = false;
        // Never means word 2 is no comparison sign. The table turns common misspellings into a
        // sign; its entries are distinct, so at most one matches.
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
            // An arithmetic operator wins over the table. The flag also keeps the extra-words
            // report below from firing for the same line.
            if (findOperator(cmpWord)) {
                arithmetic = true;
                c.report(Code::M031, line, 2,
                         q(cmpWord) + " is no comparison: a condition holds no arithmetic, so " +
                             always + "; compute the value into a variable first");
            } else if (!suggestion.empty()) {
                c.report(Code::M031, line, 2,
                         q(cmpWord) + " is no comparison, so " + always + "; did you mean " +
                             q(suggestion) + "?",
                         std::string(suggestion));
            } else {
                c.report(Code::M031, line, 2,
                         q(cmpWord) + " is no comparison (== != > < >= <=), so " + always);
            }
        }
        // Only words 1 to 3 are compared. Word 4 picks the explanation: "if a > b and c" gets the
        // nest-a-second-if advice.
        if (count > 4 && !arithmetic) {
            std::string_view w4 = a.word(line, 4);
            std::string why = (w4 == "and" || w4 == "or" || w4 == "&&" || w4 == "||")
                                  ? "one comparison per condition: nest a second if"
                              : findOperator(w4) ? "there is no arithmetic in a condition: "
                                                   "compute the value into a variable first"
                                                 : "a condition is value, comparison, value";
            c.report(Code::M032, line, 4, count - 1,
                     "only " + q(rangeSource(line, 1, 3)) + " is tested; " + why);
        }
        if (isOrderComparison(cmp)) {
            // Left side first, then right. The break keeps it to one M033 per line.
            for (std::size_t i : {std::size_t{1}, std::size_t{3}}) {
                std::string_view w = a.word(line, i);
                std::uint8_t k = a.kindsAt(line, i);
                if (inputAt(line, i)) {
                    c.report(Code::M033, line, i,
                             q(w) + " holds a text read by input, and texts have no order: " +
                                 q(cmpWord) + " is always false; " + std::string(kFindNumber));
                    break;
                }
                // Only words whose kinds are known and lack number are flagged. Words already
                // reported as a typo of a name are skipped, and plain unit words like "15%" are
                // left to runNumberWords.
                if (known(k) && !(k & kNumber) && nearestAssignedIfPlain(line, i) &&
                    !(a.plainAt(line, i) && unitNumber(w))) {
                    c.report(Code::M033, line, i,
                             q(w) + " is " + (k & kText ? "a text" : "a list or dictionary") +
                                 ", and only numbers have an order: " + q(cmpWord) +
                                 " is always false");
                    break;
                }
            }
        }
        if (cmp == Compare::Equal || cmp == Compare::NotEqual) {
            // Applies only when the opposite side is a value read by input and this side is a
            // literal, not a name. "007" reads as 7, whose text "7" differs, so typed "007" never
            // equals it. A word already in its number form, such as "7", is skipped.
            for (std::size_t i : {std::size_t{1}, std::size_t{3}}) {
                std::string_view w = a.word(line, i);
                double value = 0;
                if (!inputAt(line, i == 1 ? 3 : 1) || a.nameAt(line, i) || !numberValue(w, value) ||
                    numberText(value) == w) {
                    continue;
                }
                c.report(Code::M037, line, i,
                         q(w) + " is read as the number " + numberText(value) +
                             ", whose text form is " + q(numberText(value)) +
                             ": what input read "
                             "is compared with that, so typing " +
                             std::string(w) +
                             (cmp == Compare::Equal ? " never matches" : " still differs") +
                             "; compare with " + q(numberText(value)) +
                             " or ask for the text without the leading zero or sign");
                break;
            }
        }
        if (cmp != Compare::Never) {
            for (std::size_t i : {std::size_t{1}, std::size_t{3}}) {
                std::string_view w = a.word(line, i);
                std::string_view other = a.word(line, i == 1 ? 3 : 1);
                std::uint8_t k = a.kindsAt(line, i);
                // A side known to be only list or dictionary, with no number or text kind,
                // compared with a word whose own kinds are exactly number.
                if (known(k) && !(k & (kNumber | kText)) && kinds(other) == kNumber) {
                    c.report(Code::M035, line, i,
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
        // Quoted or non-plain words cannot be typos of a name, so they pass. A plain word passes
        // only when no assigned name lies near it.
        if (!a.plainAt(line, index) || a.quoted(line, index)) {
            return true;
        }
        return nearestAssigned(w).empty();
    }
};

} // namespace

// Runs checkCondition on every if, elif and while line, in line order; other statements are left
// alone.
void runConditions(CheckContext& c) {
    ConditionRules rules(c);
    for (std::uint32_t line = 0; line < c.a.lines; ++line) {
        Statement st = c.source.statement(line);
        if (st == Statement::If || st == Statement::Elif || st == Statement::While) {
            rules.checkCondition(line);
        }
    }
}

} // namespace marlun
