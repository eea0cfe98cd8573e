// Words read as values and the expressions of var and set, walked as the interpreter walks them:
// what each operator meets, and words that cannot mean what they seem.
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

// True for a number with one of the four signs glued to its end or start: "15%" ends in "%" with
// "15" a number word; "$5" starts with "$" with "5" a number word. Words that are already numbers,
// and one-character words, give false.
bool unitNumber(std::string_view w) {
    if (w.size() < 2 || isNumberWord(w)) {
        return false;
    }
    static const std::string_view signs[] = {"%", "$", "\xe2\x82\xac", "\xc2\xa3"};
    for (std::string_view sign : signs) {
        if (w.size() > sign.size() && w.substr(w.size() - sign.size()) == sign &&
            isNumberWord(w.substr(0, w.size() - sign.size()))) {
            return true;
        }
        if (w.size() > sign.size() && w.substr(0, sign.size()) == sign &&
            isNumberWord(w.substr(sign.size())) && w[sign.size()] != ' ') {
            return true;
        }
    }
    return false;
}

namespace {

/// The number of such a word, as text: 15 for 15%, or empty.
std::string unitNumberValue(std::string_view w) {
    // The slice runs from the first sign, digit or dot to the last digit or dot. For "15%" this is
    // 0 to 1, giving "15"; for "$-3.5" it is 1 to 4, giving "-3.5". A slice that is not a number
    // word gives empty.
    std::size_t begin = w.find_first_of("+-.0123456789");
    std::size_t end = w.find_last_of("0123456789.");
    if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) {
        return {};
    }
    std::string number(w.substr(begin, end - begin + 1));
    return isNumberWord(number) ? number : std::string();
}

// Checks of single value words and of var and set expressions. checkOperands and checkExpression
// are run by separate passes, and each report kind below is made at most once per expression or
// word.
struct ExpressionRules : RuleView {
    using RuleView::RuleView;

    /// A typo of an assigned name: a word read as its own text that is one edit from one. Short
    /// words and plurals are left alone, since bare words are texts by design.
    bool checkTypo(std::uint32_t line, std::size_t index) {
        // An empty result means no assigned name is near; true tells checkOperand a report was
        // made.
        std::string_view near = c.typoOf(line, index);
        if (near.empty()) {
            return false;
        }
        std::string_view w = a.word(line, index);
        c.report(Code::M060, line, index,
                 q(w) + " is never assigned, so it is the text " + q(w) + "; did you mean " +
                     q(near) + "?",
                 std::string(near));
        return true;
    }

    /// A word like n+1 or -x: one word, so one text, where arithmetic was meant.
    bool checkGluedArithmetic(std::uint32_t line, std::size_t index, bool inExpression) {
        std::string_view w = a.word(line, index);
        // Quoted words are texts by choice, and non-plain words are not single texts, so both are
        // skipped like words without any operator sign.
        if (w.size() < 2 || w.find_first_of("+-*/%") == std::string_view::npos ||
            !a.plainAt(line, index) || a.quoted(line, index)) {
            return false;
        }
        // A sign glued to an assigned name: "-x" becomes "0 - x", and "+x" becomes just "x".
        // Outside an expression operators cannot be written, so no fix is offered.
        if ((w[0] == '-' || w[0] == '+') && assigned(w.substr(1))) {
            std::string fix =
                w[0] == '-' ? "0 - " + std::string(w.substr(1)) : std::string(w.substr(1));
            c.report(Code::M020, line, index,
                     q(w) + " is one word, the text " + q(w) + ": there is no sign before a name" +
                         (inExpression ? "; write " + q(fix) : std::string("; compute it first")),
                     inExpression ? std::optional<std::string>(fix) : std::nullopt);
            return true;
        }
        // Split at operator signs; every part must be a name or a number, one of them a name.
        std::vector<std::string_view> parts;
        std::vector<char> signs;
        std::size_t start = 0;
        // The first and last characters are never split points, so a leading or trailing sign
        // stays in its part. Skipping signs after 'e' or 'E' keeps "1e-5" whole. For "n+1" the
        // split is at 1, giving parts "n" and "1" with sign '+'.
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
            // Two signs in a row, as in "n+-1", leave an empty part, and the word is not reported.
            if (part.empty()) {
                return false;
            }
            if (assigned(part)) {
                anyName = true;
            } else if (!isNumberWord(part) && !isTruthWord(part)) {
                return false;
            }
        }
        // Parts of numbers and truth words alone, like "2+3", are not reported; one part must be
        // an assigned name.
        if (!anyName) {
            return false;
        }
        // Rebuilds the word with one space on each side of every sign: "n+1" becomes "n + 1".
        std::string spaced(parts[0]);
        for (std::size_t i = 0; i < signs.size(); ++i) {
            spaced += ' ';
            spaced += signs[i];
            spaced += ' ';
            spaced += parts[i + 1];
        }
        c.report(Code::M020, line, index,
                 q(w) + " is one word, the text " + q(w) + ": operators need spaces around them" +
                     (inExpression
                          ? "; write " + q(spaced)
                          : std::string("; compute ") + q(spaced) + " into a variable first"),
                 inExpression ? std::optional<std::string>(spaced) : std::nullopt);
        return true;
    }

    bool checkTruthCase(std::uint32_t line, std::size_t index) {
        std::string_view w = a.word(line, index);
        // Only five- and four-letter words can be a case variant of a truth word. "True"
        // lowercases to "true", differs from it and so is reported, while quoted words and names
        // are left alone.
        if (w.size() != 4 && w.size() != 5) {
            return false;
        }
        std::string lower = lowerCase(w);
        if ((lower == "true" || lower == "false") && w != lower && !a.nameAt(line, index) &&
            !a.quoted(line, index)) {
            c.report(Code::M034, line, index,
                     q(w) + " is a plain text, not a truth word (only " + q(lower) +
                         " is); did you mean " + q(lower) + "?",
                     lower);
            return true;
        }
        return false;
    }

    /// Every word of a line read as one value: the operands of statements and conditions, the
    /// arguments of calls and the values of expressions. Dictionary keys are bare words by habit
    /// and are left alone.
    void checkOperands(std::uint32_t line) {
        Statement st = source.statement(line);
        std::size_t count = a.words(line);
        bool condition = st == Statement::If || st == Statement::Elif || st == Statement::While;
        // Conditions shorter than four words were already reported by checkCondition, and var or
        // set lines are read only when their expression is checked.
        if ((condition && count < 4) ||
            ((st == Statement::Var || st == Statement::Set) && !expressionChecked(c, line))) {
            return;
        }
        forEachRead(c, line, [&](std::size_t i) {
            // Positions 2 of DictSet and SetAt and position 3 of DictGet are the key words the doc
            // comment exempts.
            if ((st == Statement::DictSet && i == 2) || (st == Statement::DictGet && i == 3) ||
                (st == Statement::SetAt && i == 2)) {
                return;
            }
            WordRole role = statementForm(st).role(i);
            // Foreign operators and parenthesised words in an expression get M022 from
            // checkExpression, so they are skipped here to avoid a second report.
            if (role == WordRole::Expression &&
                (isForeignOperator(a.word(line, i)) || noOperatorValue(line, i))) {
                return;
            }
            checkOperand(line, i, role == WordRole::Expression);
        });
    }

    /// A word like (a or b) in an expression: reported as no operator, not as a value.
    bool noOperatorValue(std::uint32_t line, std::size_t i) const {
        std::string_view w = a.word(line, i);
        // "(a" or "b)" count only when the word is unquoted, longer than one character and plain.
        return !a.quoted(line, i) && w.size() > 1 && (w.front() == '(' || w.back() == ')') &&
               c.plainWord(w);
    }

    /// The usual checks of a word read as one value.
    void checkOperand(std::uint32_t line, std::size_t index, bool inExpression) {
        // The first check that reports stops the rest, so a word gets at most one of M034, M020
        // and M060.
        if (checkTruthCase(line, index)) {
            return;
        }
        if (checkGluedArithmetic(line, index, inExpression)) {
            return;
        }
        checkTypo(line, index);
    }

    // kinds is a bit set of what the value may be. word is the source word it came from.
    // joinedNumber is carried up from a '+' of a text and a number, so that a later '+' can see
    // the text already holds a joined number.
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
        // Each flag limits its report to once per expression. previousOperator starts true, so an
        // operator at the start counts as having no left value.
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
                // After a quoted operator has been reported, the missing value beside it is not
                // reported again.
                if (previousOperator && !reportedDangling && !reportedQuoted) {
                    reportedDangling = true;
                    // "- 5" at the start gets "-5" as the fix, but not when the next word already
                    // starts with '-', where joining would give "--5".
                    bool minusBeforeNumber = i == start && w == "-" && i + 1 < count &&
                                             isNumberWord(a.word(line, i + 1)) &&
                                             a.word(line, i + 1)[0] != '-';
                    if (minusBeforeNumber) {
                        c.report(Code::M027, line, i, i + 1,
                                 "'-' has no value on its left; a negative number is one word",
                                 "-" + std::string(a.word(line, i + 1)));
                    } else {
                        c.report(Code::M027, line, i,
                                 q(w) + " has no value on its left; the missing value counts as 0");
                    }
                }
                previousOperator = true;
                previousOperand = false;
                continue;
            }
            // Such a word is still an operand for the adjacency tracking below. Only its first
            // occurrence is reported, and the explanation is picked by its form.
            if (!a.quoted(line, i) && (isForeignOperator(w) || noOperatorValue(line, i))) {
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
                    c.report(Code::M022, line, i,
                             q(w) +
                                 " is no operator but a value, and the expression keeps only its "
                                 "last value: " +
                                 why);
                }
            }
            // No-operator words are operands next to other operands by nature, so once one is
            // reported the adjacency report is suppressed.
            if (previousOperand && !reportedAdjacent && !reportedNoOperator) {
                reportedAdjacent = true;
                reportAdjacent(line, start, i);
            }
            previousOperand = true;
            previousOperator = false;
        }
        // The last word was an operator. When the whole expression is one operator, the left-side
        // report above already covers it.
        if (previousOperator && !reportedDangling && !reportedQuoted) {
            c.report(Code::M027, line, count - 1,
                     q(a.word(line, count - 1)) +
                         " has no value on its right; the missing value counts as 0");
        }
        // operatorLevel in checkReductions does not look at quotes, so the reduction walk is
        // skipped once a quoted operator was found.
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
            // The count is truncated, so "-" * 2.5 writes the sign twice; counts below 1 or above
            // 200 fall back to the plain report.
            if (times >= 1 && times <= 200) {
                std::string text = "\"";
                for (int k = 0; k < static_cast<int>(times); ++k) {
                    text += w;
                }
                text += "\"";
                fix = text;
                advice = "; write the text out: " + text;
                c.report(Code::M023, line, start, count - 1,
                         "a quoted " + q(w) + " is still the operator " + q(w) +
                             " (quotes only group words), so this gives 0" + advice,
                         fix);
                return;
            }
        }
        c.report(Code::M023, line, at,
                 "a quoted " + q(w) + " is still the operator " + q(w) +
                     " (quotes only group words), not a text" + advice);
    }

    void reportAdjacent(std::uint32_t line, std::size_t start, std::size_t at) {
        std::size_t count = a.words(line);
        bool allPlain = true;
        // True only if every word from start is a plain unquoted non-operator, as in "hello
        // world". Then the whole range is offered in double quotes instead of pointing at two
        // words.
        for (std::size_t i = start; i < count; ++i) {
            std::string_view w = a.word(line, i);
            allPlain = allPlain && !findOperator(w) && plainWord(w) && !a.quoted(line, i);
        }
        if (allPlain) {
            std::string text = "\"" + std::string(rangeSource(line, start, count - 1)) + "\"";
            c.report(Code::M021, line, start, count - 1,
                     "several words without an operator: only " + q(a.word(line, count - 1)) +
                         " is kept; a text with spaces goes in double quotes",
                     text);
            return;
        }
        c.report(Code::M021, line, at - 1, at,
                 "no operator between " + q(a.word(line, at - 1)) + " and " + q(a.word(line, at)) +
                     ": only the last value of the expression is kept");
    }

    /// Walks the expression as the interpreter does and looks at what each operator meets.
    void checkReductions(std::uint32_t line, std::size_t start) {
        // Operator precedence walk with a value stack and an operator stack of word indexes. An
        // operator first reduces those of equal or higher level, so equal levels go left to right.
        // In "a + b * c", "*" waits on "+" and reduces first.
        std::size_t count = a.words(line);
        std::vector<ExprValue> values;
        std::vector<std::size_t> ops;
        bool reported24 = false, reported25 = false, reported26 = false, reported28 = false;
        bool reported29 = false;
        auto reduce = [&] {
            // Right is popped before left. A missing operand, as with a dangling operator, stays a
            // computed number.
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
                return v.word != SIZE_MAX && v.kinds == kText && c.typoOf(line, v.word).empty();
            };
            std::size_t joinedNumber = SIZE_MAX;
            if (op == "+") {
                // "Total: " + a + b joins a and b one after the other: 12, not 3.
                bool textLeft = left.kinds == kText;
                // In "Total: " + a + b, the first reduction is text plus number and records a's
                // word. The second sees left.joinedNumber set and right a number, and reports M028
                // over the words from a to b.
                if (textLeft && numberOnly(right)) {
                    // A computed right side has no word, so the word right after the operator
                    // marks it.
                    joinedNumber = right.word == SIZE_MAX ? opIndex + 1 : right.word;
                    if (left.joinedNumber != SIZE_MAX && !reported28) {
                        reported28 = true;
                        c.report(Code::M028, line, left.joinedNumber, joinedNumber,
                                 "'+' goes left to right, and the left side is already a text: " +
                                     q(rangeSource(line, left.joinedNumber, joinedNumber)) +
                                     " joins the two numbers as texts instead of adding them; "
                                     "compute the sum into a variable first");
                    }
                }
                for (const ExprValue* side : {&left, &right}) {
                    const ExprValue* other = side == &left ? &right : &left;
                    // Input on either side of '+' with a number-only value on the other.
                    if (!reported24 && isInput(*side) && numberOnly(*other)) {
                        reported24 = true;
                        c.report(Code::M024, line, side->word,
                                 q(a.word(line, side->word)) +
                                     " holds a text read by input, so '+' joins it with the number "
                                     "(\"4\" + 1 is \"41\") instead of adding; " +
                                     std::string(kFindNumber));
                    }
                }
            } else {
                bool repeat = op == "*";
                for (const ExprValue* side : {&left, &right}) {
                    // A text times what may be a number repeats the text.
                    bool leftOfRepeat = repeat && side == &left &&
                                        (right.kinds == 0 || (right.kinds & (kNumber | kAny)));
                    if (!reported25 && isInput(*side)) {
                        reported25 = true;
                        c.report(Code::M025, line, side->word,
                                 q(a.word(line, side->word)) + " holds a text read by input" +
                                     (leftOfRepeat
                                          ? std::string(", so '*' repeats the text (\"4\" * 3 "
                                                        "is \"444\") instead of multiplying")
                                          : ", which counts as 0 in " + q(op)) +
                                     "; " + std::string(kFindNumber));
                    } else if (!reported26 && !leftOfRepeat && plainText(*side) &&
                               !unitNumber(a.word(line, side->word)) && !isInput(*side)) {
                        reported26 = true;
                        std::string_view w = a.word(line, side->word);
                        c.report(Code::M026, line, side->word,
                                 q(w) + " is a text, which counts as 0 in " + q(op));
                    }
                }
            }
            for (const ExprValue* side : {&left, &right}) {
                const ExprValue* other = side == &left ? &right : &left;
                // Only source words whose known kinds contain nothing but list and dictionary bits
                // are reported, and only once per expression.
                if (reported29 || side->word == SIZE_MAX || !known(side->kinds) ||
                    (side->kinds & ~(kList | kDict))) {
                    continue;
                }
                std::string_view w = a.word(line, side->word);
                std::string what = side->kinds == kList   ? "a list"
                                   : side->kinds == kDict ? "a dictionary"
                                                          : "a list or dictionary";
                // With '+' and an other side that may be text or is unknown, the result is a
                // joined text, so nothing is reported.
                if (op == "+" && (other->kinds == 0 || (other->kinds & (kText | kAny)))) {
                    continue; // joining its size text to a text is how a script shows it
                }
                reported29 = true;
                c.report(Code::M029, line, side->word,
                         q(w) + " holds " + what + ", which counts as 0 in " + q(op) +
                             "; take its size with len, or an item with at or dict_get");
            }
            // The result is a computed value; joinedNumber is set only by a '+' of a text and a
            // number-only right side.
            values.push_back({combineKinds(op, left.kinds, right.kinds), SIZE_MAX, joinedNumber});
        };
        for (std::size_t i = start; i < count; ++i) {
            std::string_view w = a.word(line, i);
            // Level 0 marks operands, which go straight onto the value stack with their word
            // index.
            if (int level = operatorLevel(w); level > 0) {
                while (!ops.empty() && operatorLevel(a.word(line, ops.back())) >= level) {
                    reduce();
                }
                ops.push_back(i);
            } else {
                values.push_back({a.kindsAt(line, i), i});
            }
        }
        // Remaining operators reduce last-pushed first, so the ones pushed later, which have
        // higher levels, combine before the earlier ones.
        while (!ops.empty()) {
            reduce();
        }
    }
};

} // namespace

// Reports unit words like "15%" (M036) in three places: a condition side, an expression with
// operators, and a lone value of var or set whose name is later read as a number.
void runNumberWords(CheckContext& c) {
    const FlowModel& flow = c.flow();
    auto report = [&](std::uint32_t line, std::size_t i, std::string_view why) {
        std::string_view w = c.a.word(line, i);
        c.report(
            Code::M036, line, i,
            q(w) + " is no number but a text (a number word ends with its digits), so " +
                std::string(why) + "; write the number alone" +
                (unitNumberValue(w).empty() ? std::string() : " (" + unitNumberValue(w) + ")"));
    };
    for (std::uint32_t line = 0; line < c.a.lines; ++line) {
        Statement st = c.source.statement(line);
        std::size_t count = c.a.words(line);
        bool condition = st == Statement::If || st == Statement::Elif || st == Statement::While;
        if (condition && count >= 4) {
            Compare cmp = findComparison(c.a.word(line, 2));
            for (std::size_t i : {std::size_t{1}, std::size_t{3}}) {
                std::size_t other = i == 1 ? 3 : 1;
                if (!unitNumber(c.a.word(line, i)) || !c.a.plainAt(line, i)) {
                    continue;
                }
                // Any real comparison other than == and != is an order comparison. For equality,
                // only a number-kind other side is reported, since texts may still equal the word.
                bool order =
                    cmp != Compare::Never && cmp != Compare::Equal && cmp != Compare::NotEqual;
                if (order) {
                    report(line, i, "an order comparison with it is always false");
                } else if (c.a.kindsAt(line, other) == kNumber) {
                    report(line, i, "a number never equals it");
                }
            }
        }
        if (!expressionChecked(c, line)) {
            continue;
        }
        bool anyOperator = false;
        // Word 3 is where the expression starts, matching runExpressions.
        for (std::size_t i = 3; i < count; ++i) {
            anyOperator = anyOperator || findOperator(c.a.word(line, i)).has_value();
        }
        if (anyOperator) {
            // With any operator present, only the first unit word is reported and the lone-value
            // check below is skipped.
            for (std::size_t i = 3; i < count; ++i) {
                if (unitNumber(c.a.word(line, i)) && c.a.plainAt(line, i)) {
                    report(line, i, "it counts as 0 in arithmetic");
                    break;
                }
            }
            continue;
        }
        // set rate = 15%: a text, where the name is later used as a number.
        if (count != 4 || !unitNumber(c.a.word(line, 3)) || !c.a.plainAt(line, 3)) {
            continue;
        }
        // The reads of the target come from the flow model, indexed by the name's offset in the
        // names array.
        const ScriptName* target = c.a.nameAt(line, 1);
        if (!target) {
            continue;
        }
        for (std::uint32_t use : flow.reads[static_cast<std::size_t>(target - c.a.names.data())]) {
            Statement us = c.source.statement(use);
            bool numeric = false;
            if ((us == Statement::If || us == Statement::Elif || us == Statement::While) &&
                c.a.words(use) >= 4) {
                Compare cmp = findComparison(c.a.word(use, 2));
                numeric =
                    cmp != Compare::Never && cmp != Compare::Equal && cmp != Compare::NotEqual;
            } else if (us == Statement::Var || us == Statement::Set) {
                for (std::size_t i = 3; i < c.a.words(use); ++i) {
                    // Any operator but '+' marks numeric use; with '+' the value could be joined
                    // as a text.
                    numeric =
                        numeric || (findOperator(c.a.word(use, i)) && c.a.word(use, i) != "+");
                }
            }
            if (numeric) {
                report(line, 3,
                       "where line " + c.lineText(use) + " uses " + q(target->text) +
                           " as a number, it counts as 0 or has no order");
                // One report per assignment, naming the first numeric use found.
                break;
            }
        }
    }
}

// Checks every line's value words; which words count as read is decided by forEachRead.
void runOperands(CheckContext& c) {
    ExpressionRules rules(c);
    for (std::uint32_t line = 0; line < c.a.lines; ++line) {
        rules.checkOperands(line);
    }
}

void runExpressions(CheckContext& c) {
    ExpressionRules rules(c);
    for (std::uint32_t line = 0; line < c.a.lines; ++line) {
        if (expressionChecked(c, line)) {
            // The expression of var and set starts at word 3, after the name and the sign that
            // follows it.
            rules.checkExpression(line, 3);
        }
    }
}

} // namespace marlun
