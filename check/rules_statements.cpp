// The shape of each statement: the words its form reads, in the places it reads them. A word too
// few, a word never read, a value given where a name is wanted.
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

// Checks each line's word count and word placement against the form its statement reads, and
// reports words a form ignores, words it needs, and values put where a name is stored.
// runStatementShapes hands every line to checkLine, which switches on the statement: var and set
// go through checkAssignment's ordered cases; print, input, wait, def, call and return have their
// own checks; foreach, if, elif, while and lines with no statement are skipped; any other
// statement falls to checkContainerShape, which compares the count with the form's minWords.
// checkTarget and checkParentheses are shared by several paths. Suggested replacement text travels
// with a report as its last argument.
struct StatementRules : RuleView {
    using RuleView::RuleView;

    void checkLine(std::uint32_t line) {
        Statement st = source.statement(line);
        std::size_t count = a.words(line);
        switch (st) {
        case Statement::None:
        case Statement::Foreach:
        case Statement::If:
        case Statement::Elif:
        case Statement::While:
            break;
        case Statement::Var:
        case Statement::Set:
            checkAssignment(line, st);
            break;
        case Statement::SetCall:
            // set ... = call stores under word 1 and may carry parentheses, so it gets both
            // checks.
            checkTarget(line, 1);
            checkParentheses(line, "set ... = call");
            break;
        case Statement::Else:
            if (count < 2 || a.word(line, 1) != "if") {
                checkIgnoredWords(line); // else if is a block mistake of its own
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
            // A call with no function name is reported and the parentheses check is skipped.
            if (count < 2) {
                c.report(Code::M015, line, 0, "call without a function name does nothing");
            } else {
                checkParentheses(line, "call");
            }
            break;
        case Statement::Return:
            // return reads only word 1; words 2 to the last are reported as one span.
            if (count > 2) {
                c.report(Code::M016, line, 2, count - 1,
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
            checkContainerShape(line, st);
            break;
        }
    }

    void checkIgnoredWords(std::uint32_t line) {
        std::size_t count = a.words(line);
        if (count > 1) {
            // Reported as one span from word 1 to the last word.
            c.report(Code::M018, line, 1, count - 1,
                     "the words after " + q(a.word(line, 0)) + " are not read");
        }
    }

    void checkTarget(std::uint32_t line, std::size_t index) {
        std::string_view w = a.word(line, index);
        // true and false as names are reported with their fixed value, 1 or 0; a number word as a
        // name is reported because it hides that number later.
        if (isTruthWord(w)) {
            c.report(Code::M064, line, index,
                     "a variable named " + q(w) + " is never read back: the word " + q(w) +
                         " always means " + (w == "true" ? "1" : "0"));
        } else if (isNumberWord(w)) {
            c.report(Code::M064, line, index,
                     "a variable named " + q(w) + " hides the number " + std::string(w) +
                         " everywhere after this line");
        }
    }

    void checkAssignment(std::uint32_t line, Statement st) {
        std::size_t count = a.words(line);
        std::string_view keyword = a.word(line, 0);
        // Without a name the line is reported at the keyword and nothing else is checked.
        if (count < 2) {
            c.report(Code::M015, line, 0, q(keyword) + " without a name does nothing");
            return;
        }
        std::string_view target = a.word(line, 1);
        checkTarget(line, 1);
        // E.g. set i++ stores 0 under the name i++; the suggestion is set i = i + 1. The size test
        // keeps a bare ++ or -- out of this case.
        if (count == 2 && (endsWith(target, "++") || endsWith(target, "--")) && target.size() > 2) {
            std::string_view n = target.substr(0, target.size() - 2);
            std::string fix =
                std::string(n) + " = " + std::string(n) + (target.back() == '+' ? " + 1" : " - 1");
            c.report(Code::M012, line, 1,
                     "there is no ++ or --: this stores 0 under " + q(target) + "; did you mean " +
                         q(std::string(keyword) + " " + fix) + "?",
                     fix);
            return;
        }
        if (count == 2) {
            return; // var x stores 0, as documented
        }
        std::string_view w2 = a.word(line, 2);
        // With three words, word 2 is never read, and the report chosen depends on what word 2 is.
        if (count == 3) {
            if (w2 == "=") {
                c.report(Code::M011, line, 1, 2,
                         "no value after '=': this stores 0 under " + q(target));
            } else if (isCompoundAssign(w2)) {
                c.report(Code::M012, line, 2,
                         "there is no " + q(w2) + " and no value after it: this stores 0 under " +
                             q(target));
            } else if (target.find('\t') != std::string_view::npos && !a.quoted(line, 1)) {
                // The tab warning on this line names the cause; this says what it leads to.
                c.report(Code::M010, line, 2,
                         "with three words, word 2 is not read and " + q(keyword) +
                             " stores 0 under " + q(target) +
                             ": the tab before it joined two words (see the tab warning on this "
                             "line)");
            } else {
                // Any other third word, e.g. set x 5, gets the replacement = 5 at word 2,
                // suggesting set x = 5.
                std::string fix = "= " + std::string(wordSource(line, 2));
                c.report(Code::M010, line, 2,
                         "with three words, word 2 is not read and " + q(keyword) +
                             " stores 0; did "
                             "you mean " +
                             q(std::string(keyword) + " " + std::string(target) + " " + fix) + "?",
                         fix);
            }
            return;
        }
        // An unquoted operator in word 2 with at least 4 words: set x + 1 stores 1; the
        // replacement = x + 1 covers words 2 on, giving set x = x + 1.
        if (findOperator(w2) && !a.quoted(line, 2) && count >= 4) {
            // set x + 1: meant as x = x + 1, stores what follows the operator.
            std::string rest(rangeSource(line, 3, count - 1));
            std::string fix = "= " + std::string(target) + " " + std::string(w2) + " " + rest;
            c.report(Code::M010, line, 2, count - 1,
                     "word 2 is not read, so this stores " + q(rest) + " under " + q(target) +
                         " instead of changing it; did you mean " +
                         q(std::string(keyword) + " " + std::string(target) + " " + fix) + "?",
                     fix);
            return;
        }
        // The compound operator's first character becomes the plain one: set x += 2 gives x = x +
        // 2. This replacement spans words 1 to the end, so it restates the target, unlike the one
        // above.
        if (isCompoundAssign(w2)) {
            std::string fix = std::string(target) + " = " + std::string(target) + " " +
                              std::string(w2.substr(0, 1)) + " " +
                              std::string(rangeSource(line, 3, count - 1));
            c.report(Code::M012, line, 1, count - 1,
                     "there is no " + q(w2) + ": word 2 is not read, so this stores " +
                         q(rangeSource(line, 3, count - 1)) + " alone; did you mean " +
                         q(std::string(keyword) + " " + fix) + "?",
                     fix);
            return;
        }
        std::string_view w3 = a.word(line, 3);
        // For var x = call f ... the replacement is for word 0: set instead of var.
        if (st == Statement::Var && w3 == "call" && count >= 5) {
            c.report(Code::M013, line, 0,
                     "var has no call form: this calls nothing and stores a word of the line; did "
                     "you mean set?",
                     "set");
            return;
        }
        // set x = call with no name after it stores the word call itself.
        if (count == 4 && w3 == "call") {
            c.report(Code::M013, line, 3,
                     "no function name after call: this stores the word 'call' under " + q(target));
            return;
        }
        // Word 2 that is not = and is a name, number or truth word gets the replacement = WORD;
        // e.g. set x y + 1 suggests = y ....
        if (w2 != "=" && !a.quoted(line, 2) && !findOperator(w2) &&
            (a.nameAt(line, 2) || isNumberWord(w2) || isTruthWord(w2))) {
            std::string fix = "= " + std::string(wordSource(line, 2));
            c.report(Code::M010, line, 2,
                     "word 2 is not read: the value is the expression from word 3 on; did you "
                     "mean " +
                         q(fix + " ...") + "?",
                     fix);
        } else if (w2 != "=" && a.quoted(line, 2)) {
            std::string fix = "= " + std::string(wordSource(line, 2));
            c.report(Code::M010, line, 2,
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
                c.report(Code::M013, line, 3,
                         q(w3) +
                             " is a function, but without call this stores a word; did you "
                             "mean " +
                             q("set " + std::string(target) + " = " + fix + " ...") + "?",
                         fix);
            }
        }
    }

    void checkPrint(std::uint32_t line) {
        std::size_t count = a.words(line);
        if (count < 2) {
            c.report(Code::M015, line, 0,
                     "print without a value does nothing (print \"\" prints an "
                     "empty line)");
            return;
        }
        if (count > 2) {
            std::string_view w2 = a.word(line, 2);
            // With an operator in word 2 the advice is to compute into s, e.g. print a + b
            // suggests set s = a + b; other extra words are told to join or quote.
            std::string why =
                findOperator(w2)
                    ? "compute it first: set s = " + std::string(rangeSource(line, 1, count - 1)) +
                          ", then print s"
                    : "join the words first (set s = a + \" \" + b) or quote them";
            c.report(Code::M016, line, 2, count - 1,
                     "print writes one word: only " + q(a.word(line, 1)) + " is printed; " + why);
        }
    }

    void checkInput(std::uint32_t line) {
        std::size_t count = a.words(line);
        if (count < 2) {
            c.report(Code::M015, line, 0, "input without a name does nothing");
            return;
        }
        std::string_view w1 = a.word(line, 1);
        // Word 1 looks like a prompt when quoted, holding a space, or ending in ? or :, e.g. input
        // Name:.
        bool prompt = a.quoted(line, 1) || w1.find(' ') != std::string_view::npos ||
                      endsWith(w1, "?") || endsWith(w1, ":");
        if (prompt) {
            // A prompt report spans words 1 to the last and ends the check, so neither the target
            // nor the extra-word check runs.
            c.report(Code::M014, line, 1, count - 1,
                     "input writes no prompt: " + q(w1) +
                         " is the name the line is stored under; print the prompt first, then "
                         "input NAME");
            return;
        }
        checkTarget(line, 1);
        if (count > 2) {
            c.report(Code::M016, line, 2, count - 1,
                     "input reads into one name: the words after " + q(w1) + " are not read");
        }
    }

    void checkWait(std::uint32_t line) {
        std::size_t count = a.words(line);
        if (count < 2) {
            c.report(Code::M015, line, 0, "wait without a number of seconds does nothing");
            return;
        }
        std::string_view w = a.word(line, 1);
        // Only when plainWord holds: its leading digits and dots form the number, the rest the
        // unit.
        if (plainWord(w)) {
            std::size_t digits = 0;
            while (digits < w.size() &&
                   ((w[digits] >= '0' && w[digits] <= '9') || w[digits] == '.')) {
                ++digits;
            }
            std::string_view number = w.substr(0, digits);
            std::string_view unit = w.substr(digits);
            std::optional<std::string> fix;
            // Units map to seconds: 500ms gives 0.5 (value / 1000 printed with %g), 2min gives
            // 120, 3s gives 3; an unknown unit or no leading digits gives no suggestion.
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
            // M067 is not reported when c.typoOf has a suggestion for word 1; the extra-words
            // report below still runs.
            if (c.typoOf(line, 1).empty()) {
                c.report(Code::M067, line, 1,
                         q(w) +
                             " is no number, so wait does not pause; it takes a number of "
                             "seconds" +
                             (fix ? ": did you mean " + q(*fix) + "?" : std::string()),
                         fix);
            }
        }
        if (count > 2) {
            c.report(Code::M016, line, 2, count - 1, "wait reads one word: the rest is not read");
        }
    }

    void checkDef(std::uint32_t line) {
        std::size_t count = a.words(line);
        if (count < 2) {
            c.report(Code::M015, line, 0,
                     "def without a name defines nothing (its lines up to end are still skipped)");
            return;
        }
        // A named def still goes through the parentheses check.
        checkParentheses(line, "def");
    }

    /// def f(a, b) and call f(1, 2): the words hold parentheses and commas.
    bool checkParentheses(std::uint32_t line, std::string_view keyword) {
        std::size_t count = a.words(line);
        bool found = false;
        for (std::size_t i = 1; i < count; ++i) {
            std::string_view w = a.word(line, i);
            // A word counts when unquoted and holding ( or ), or ending in a comma after other
            // characters, so a lone , does not.
            if (!a.quoted(line, i) &&
                (w.find('(') != std::string_view::npos || w.find(')') != std::string_view::npos ||
                 (w.size() > 1 && w.back() == ','))) {
                found = true;
            }
        }
        if (!found) {
            return false;
        }
        // The replacement is built from the source text of words 1 to the end, each (, ) and ,
        // turned into a space.
        std::string rebuilt;
        std::string_view text = rangeSource(line, 1, count - 1);
        for (char ch : text) {
            rebuilt += (ch == '(' || ch == ')' || ch == ',') ? ' ' : ch;
        }
        // Collapse the spaces left behind.
        std::string fix;
        // Leading and repeated spaces are dropped here, a trailing one below: def f(a, b) has text
        // f(a, b), rebuilt as f a  b , then f a b.
        for (char ch : rebuilt) {
            if (ch == ' ' && (fix.empty() || fix.back() == ' ')) {
                continue;
            }
            fix += ch;
        }
        while (!fix.empty() && fix.back() == ' ') {
            fix.pop_back();
        }
        c.report(Code::M017, line, 1, count - 1,
                 "no parentheses or commas: words are separated by spaces, so the name is " +
                     q(a.word(line, 1)) + "; did you mean " + q(std::string(keyword) + " " + fix) +
                     "?",
                 fix);
        return true;
    }

    void checkContainerShape(std::uint32_t line, Statement st) {
        std::size_t count = a.words(line);
        const StatementForm& form = statementForm(st);
        std::string_view keyword = a.word(line, 0);
        // Too few words: the span covers the keyword to the last word and the shape checks stop.
        if (count < form.minWords) {
            c.report(Code::M015, line, 0, count - 1,
                     q(keyword) + " needs " + std::string(form.form) +
                         " and does nothing without " + "them");
            return;
        }
        // Words from index minWords on are reported as one span; list and dict name their own
        // reason, push says it appends one value, and other forms name the last word they read.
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
            c.report(Code::M016, line, used, count - 1, why);
        }
        // list, dict, len and dict_get store under word 1 and at under word 3, so those words must
        // not be truth or number words.
        switch (st) {
        case Statement::List:
        case Statement::Dict:
        case Statement::Len:
        case Statement::DictGet:
            checkTarget(line, 1);
            break;
        case Statement::At:
            checkTarget(line, 3);
            break;
        default:
            break;
        }
    }
};

} // namespace

void runStatementShapes(CheckContext& c) {
    StatementRules rules(c);
    // Every line is checked on its own, in order.
    for (std::uint32_t line = 0; line < c.a.lines; ++line) {
        rules.checkLine(line);
    }
}

} // namespace marlun
