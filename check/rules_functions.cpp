// Functions and their calls: a call that finds no function, or no function yet; arguments that do
// not fit; a result that never comes; return outside a function; a def that replaces another.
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

struct FunctionRules : RuleView {
    using RuleView::RuleView;

    void checkCall(std::uint32_t line, std::size_t nameIndex, std::size_t firstArgument) {
        std::size_t count = a.words(line);
        if (c.hasParentheses(line)) {
            return; // call f(1, 2): the statement rule explains the whole line
        }
        std::string_view fname = a.word(line, nameIndex);
        auto it = a.functions.find(fname);
        if (it == a.functions.end()) {
            std::string_view near = nearestFunction(fname);
            if (!near.empty() && !likelyTypo(fname, near) && fname.size() >= 4) {
                near = {}; // f1 for f2, plot for plots: siblings, not slips
            }
            c.report(Code::M050, line, nameIndex,
                     "no function " + q(fname) + " is defined anywhere, so the call does nothing" +
                         (near.empty() ? std::string() : "; did you mean " + q(near) + "?"),
                     near.empty() ? std::nullopt : std::optional<std::string>(near));
            return;
        }
        const std::vector<ScriptFunction>& defs = it->second;
        const CheckContext::Summary& sum = c.summary(fname);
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
                c.report(Code::M051, line, nameIndex,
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
                c.report(Code::M052, line, firstArgument + params, count - 1, message);
            } else {
                message += ": " + q(defs[0].params[arguments]) +
                           " is left unbound, so it reads a caller's variable of that name or "
                           "the word itself";
                c.report(Code::M052, line, nameIndex, message);
            }
        }
        if (nameIndex == 4) {
            if (!sum.returns) {
                c.report(Code::M053, line, nameIndex,
                         q(fname) + " never runs return, so " + q(a.word(line, 1)) +
                             " is left as it was; add 'return VALUE' to it or use call");
            }
        }
    }

    void checkFunctions() {
        for (const auto& [fname, defs] : a.functions) {
            const ScriptFunction* first = nullptr;
            for (const ScriptFunction& f : defs) {
                if (!f.unconditional) {
                    continue;
                }
                if (first) {
                    c.report(Code::M055, f.line, 1,
                             q(fname) + " is already defined on line " +
                                 std::to_string(lineNumber(first->line)) +
                                 "; this def replaces it from here on");
                } else {
                    first = &f;
                }
            }
        }
    }
};

} // namespace

void runCalls(CheckContext& c) {
    FunctionRules rules(c);
    for (std::uint32_t line = 0; line < c.a.lines; ++line) {
        Statement st = c.source.statement(line);
        if (st == Statement::Call && c.a.words(line) >= 2) {
            rules.checkCall(line, 1, 2);
        } else if (st == Statement::SetCall) {
            rules.checkCall(line, 4, 5);
        } else if (st == Statement::Return && c.a.lineFunction[line] == kNone) {
            c.report(Code::M054, line, 0,
                     "return outside a function ends the script; if that is meant, exit says so "
                     "(outside a loop)");
        }
    }
    rules.checkFunctions();
}

} // namespace marlun
