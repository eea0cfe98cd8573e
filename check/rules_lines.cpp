// Lines the statement loop passes over: no keyword, a tab before it, foreach; and tabs that join
// words. The interpreter skips such a line without a word.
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

struct LineRules : RuleView {
    using RuleView::RuleView;

    bool checkTabs(std::uint32_t line, std::size_t from) {
        for (std::size_t i = from; i < a.words(line); ++i) {
            if (a.word(line, i).find('\t') != std::string_view::npos && !a.quoted(line, i)) {
                c.report(Code::M004, line, i,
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
            c.reportBytes(Code::M002, line, 0, end,
                          "a tab before " + q(rest) +
                              " makes it part of the first word, so the line is skipped; indent "
                              "with spaces",
                          a.quoted(line, 0) ? std::nullopt : std::optional<std::string>(lead));
            checkTabs(line, 1);
            return;
        }
        if (w.empty()) {
            c.report(Code::M001, line, 0,
                     "an empty first word is no statement: the line is skipped");
            return;
        }
        checkTabs(line, 0);
        std::string lower = lowerCase(w);
        std::string prefix = "the line is skipped: " + q(w) + " is no statement";
        if (keywordStatement(lower) != Statement::None) {
            c.report(Code::M001, line, 0,
                     prefix + " (keywords are lower case); did you mean " + q(lower) + "?", lower);
            return;
        }
        if (std::size_t p = w.find('(');
            p != std::string_view::npos && p > 0 &&
            keywordStatement(lowerCase(w.substr(0, p))) != Statement::None) {
            c.report(Code::M001, line, 0,
                     prefix + ": there are no parentheses; write " +
                         q(lowerCase(w.substr(0, p)) + " WORD...") + " with spaces");
            return;
        }
        if (std::size_t p = w.find('(');
            p != std::string_view::npos && p > 0 && hasFunction(w.substr(0, p))) {
            c.report(Code::M001, line, 0,
                     prefix + ": there are no parentheses; write " +
                         q("call " + std::string(w.substr(0, p)) + " ARGUMENT...") +
                         " with spaces");
            return;
        }
        if (count >= 2) {
            std::string_view w1 = a.word(line, 1);
            if (w1 == "=" || w1 == ":=") {
                std::string fix = "set " + std::string(w) + " =";
                c.report(Code::M001, line, 0, 1, prefix + "; did you mean " + q(fix + " ...") + "?",
                         fix);
                return;
            }
            if (isCompoundAssign(w1) && count >= 3) {
                std::string fix = "set " + std::string(w) + " = " + std::string(w) + " " +
                                  std::string(w1.substr(0, 1)) + " " +
                                  std::string(rangeSource(line, 2, count - 1));
                c.report(Code::M001, line, 0, count - 1, prefix + "; did you mean " + q(fix) + "?",
                         fix);
                return;
            }
        }
        if (count == 1 && (endsWith(w, "++") || endsWith(w, "--")) && w.size() > 2) {
            std::string_view n = w.substr(0, w.size() - 2);
            std::string fix = "set " + std::string(n) + " = " + std::string(n) +
                              (w.back() == '+' ? " + 1" : " - 1");
            c.report(Code::M001, line, 0, prefix + "; did you mean " + q(fix) + "?", fix);
            return;
        }
        if (hasFunction(w)) {
            std::string fix = "call " + std::string(wordSource(line, 0));
            c.report(Code::M001, line, 0, prefix + " but a function; did you mean " + q(fix) + "?",
                     fix);
            return;
        }
        if (lower == "for") {
            c.report(Code::M001, line, 0,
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
            c.report(Code::M001, line, 0, prefix + "; did you mean " + q(stripped) + "?",
                     std::string(stripped));
            return;
        }
        if (std::string_view k = foreignKeyword(lower); !k.empty()) {
            c.report(Code::M001, line, 0, prefix + "; did you mean " + q(k) + "?", std::string(k));
            return;
        }
        if (std::string_view k = nearestKeyword(lower); !k.empty()) {
            c.report(Code::M001, line, 0, prefix + "; did you mean " + q(k) + "?", std::string(k));
            return;
        }
        c.report(Code::M001, line, 0, prefix);
    }
};

} // namespace

void runSkippedLines(CheckContext& c) {
    LineRules rules(c);
    for (std::uint32_t line = 0; line < c.a.lines; ++line) {
        Statement st = c.source.statement(line);
        if (st == Statement::None) {
            rules.checkUnknownLine(line);
            continue;
        }
        if (st == Statement::Foreach) {
            c.report(Code::M003, line, 0,
                     "there is no foreach: the line is skipped and the lines up to its end run "
                     "once; loop with while and an index (at INDEX LIST NAME)");
        }
        rules.checkTabs(line, 0);
    }
}

} // namespace marlun
