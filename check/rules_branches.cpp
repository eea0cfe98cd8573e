// Arms and loops by what their conditions let through: an elif that an earlier, broader test
// always takes first; a loop that cannot run from the value its name holds when it is reached; a
// loop whose counter is set back on every pass; an end that closes a block early by the
// indentation.
#include <algorithm>
#include <string>
#include <vector>

#include "check/context.h"
#include "check/rules.h"

namespace marlun {

namespace {

struct BranchRules : RuleView {
    explicit BranchRules(CheckContext& context) : RuleView(context), flow(context.flow()) {
        leavesBefore.assign(a.lines + 1, 0);
        for (std::uint32_t line = 0; line < a.lines; ++line) {
            Statement st = source.statement(line);
            bool leaves = st == Statement::Exit || st == Statement::Return;
            leavesBefore[line + 1] = leavesBefore[line] + (leaves ? 1 : 0);
        }
    }

    const FlowModel& flow;
    std::vector<std::uint32_t> leavesBefore; // by line: exit and return lines before it

    /// The name a condition compares with a number, the comparison turned so that the name is on
    /// the left, and the number; false for any other condition.
    bool numberCondition(std::uint32_t line, std::string_view& name, std::string_view& cmp,
                         double& value) const {
        if (a.words(line) < 4) {
            return false;
        }
        std::string_view left = a.word(line, 1);
        std::string_view right = a.word(line, 3);
        cmp = a.word(line, 2);
        if (a.nameAt(line, 1) && !a.nameAt(line, 3) && numberValue(right, value)) {
            name = left;
            return true;
        }
        if (a.nameAt(line, 3) && !a.nameAt(line, 1) && numberValue(left, value)) {
            name = right;
            cmp = flipComparison(cmp);
            return true;
        }
        return false;
    }

    void checkChains() {
        for (std::uint32_t line = 0; line < a.lines; ++line) {
            if (source.statement(line) != Statement::If ||
                outline.roles[line] != LineRole::Statement) {
                continue;
            }
            std::vector<std::uint32_t> arms = flow.chainArms(line);
            // By name: the numbers earlier arms took, and the lines of those arms.
            struct Taken {
                std::string_view name;
                NumberSet numbers;
                std::vector<std::pair<std::string_view, std::uint32_t>> words; // == word, line
                std::vector<std::pair<NumberSet, std::uint32_t>> arms;
            };
            std::vector<Taken> taken;
            for (std::uint32_t arm : arms) {
                std::uint32_t opener = outline.blocks[arm].block.opener;
                if (outline.blocks[arm].kind == Statement::Else || a.words(opener) < 4) {
                    continue;
                }
                std::string_view name, cmp;
                double value = 0;
                NumberSet set;
                bool numeric =
                    numberCondition(opener, name, cmp, value) && comparisonSet(cmp, value, set);
                std::string_view word;
                if (!numeric) {
                    // name == word, a text: an earlier arm with the same test takes it.
                    if (a.word(opener, 2) != "==" || !a.nameAt(opener, 1) || a.nameAt(opener, 3)) {
                        continue;
                    }
                    name = a.word(opener, 1);
                    word = a.word(opener, 3);
                }
                auto it = std::find_if(taken.begin(), taken.end(),
                                       [&](const Taken& t) { return t.name == name; });
                if (it == taken.end()) {
                    taken.push_back({name, {}, {}, {}});
                    it = taken.end() - 1;
                }
                std::uint32_t earlier = kNone;
                if (numeric && !it->numbers.parts.empty() && it->numbers.covers(set)) {
                    // The earliest arm that alone takes every such number, else the first.
                    for (const auto& [numbers, armLine] : it->arms) {
                        if (earlier == kNone && numbers.covers(set)) {
                            earlier = armLine;
                        }
                    }
                    if (earlier == kNone) {
                        earlier = it->arms.front().second;
                    }
                } else if (!numeric) {
                    for (const auto& [w, armLine] : it->words) {
                        if (earlier == kNone && w == word) {
                            earlier = armLine;
                        }
                    }
                }
                if (earlier != kNone && source.statement(opener) == Statement::Elif) {
                    c.report(Code::M038, opener, 1, 3,
                             "this arm never runs: every value of " + q(name) + " for which " +
                                 q(rangeSource(opener, 1, 3)) + " holds is taken first by " +
                                 q(rangeSource(earlier, 1, 3)) + " on line " + c.lineText(earlier) +
                                 " (only the first arm that holds runs); test the narrower case "
                                 "first");
                }
                if (numeric) {
                    it->numbers.add(set);
                    it->arms.push_back({set, opener});
                } else {
                    it->words.push_back({word, opener});
                }
            }
        }
    }

    /// The number a name holds when a line is reached: set by the line of the same block that
    /// last assigns it before, with nothing between that could change it.
    bool valueBefore(std::string_view name, std::uint32_t line, double& value,
                     std::uint32_t& from) const {
        const ScriptName* n = a.name(name);
        if (!n) {
            return false;
        }
        auto it = std::lower_bound(n->assigned.begin(), n->assigned.end(), line);
        if (it == n->assigned.begin()) {
            return false;
        }
        from = *(it - 1);
        Statement st = source.statement(from);
        if ((st != Statement::Set && st != Statement::Var) || a.words(from) != 4 ||
            outline.lineBlock[from] != outline.lineBlock[line] ||
            !numberValue(a.word(from, 3), value) || a.nameAt(from, 3)) {
            return false;
        }
        // No call between (a function may change it).
        if (line - from > 256) {
            return false;
        }
        for (std::uint32_t l = from + 1; l < line; ++l) {
            if (flow.lineCalls[l]) {
                return false;
            }
        }
        return true;
    }

    static bool holds(std::string_view cmp, double x, double y) {
        return cmp == "=="   ? x == y
               : cmp == "!=" ? x != y
               : cmp == ">"  ? x > y
               : cmp == "<"  ? x < y
               : cmp == ">=" ? x >= y
               : cmp == "<=" ? x <= y
                             : false;
    }

    void checkLoops() {
        for (const OutlineBlock& block : outline.blocks) {
            if (block.kind != Statement::While) {
                continue;
            }
            std::uint32_t opener = block.block.opener;
            std::string_view name, cmp;
            double bound = 0;
            if (!numberCondition(opener, name, cmp, bound) ||
                findComparison(a.word(opener, 2)) == Compare::Never) {
                continue;
            }
            checkNeverRuns(opener, name, cmp, bound);
            checkReset(block, name);
        }
    }

    void checkNeverRuns(std::uint32_t opener, std::string_view name, std::string_view cmp,
                        double bound) {
        double value = 0;
        std::uint32_t from = kNone;
        if (!c.enabled(Code::M039) || !valueBefore(name, opener, value, from) ||
            holds(cmp, value, bound)) {
            return;
        }
        c.report(Code::M039, opener, 1, 3,
                 q(name) + " is " + numberText(value) + " when this loop is reached (line " +
                     c.lineText(from) + "), so " + q(rangeSource(opener, 1, 3)) +
                     " is false and the loop never runs; check the comparison or the starting "
                     "value");
    }

    void checkReset(const OutlineBlock& block, std::string_view name) {
        if (!c.enabled(Code::M047)) {
            return;
        }
        const ScriptName* n = a.name(name);
        const Block& body = block.block;
        if (!n) {
            return;
        }
        // A loop that can be left by exit or return may mean to start over.
        if (leavesBefore[body.end] > leavesBefore[body.begin]) {
            return;
        }
        std::uint32_t reset = kNone;
        auto it = std::lower_bound(n->assigned.begin(), n->assigned.end(), body.begin);
        for (; it != n->assigned.end() && *it < body.end; ++it) {
            std::uint32_t l = *it;
            Statement st = source.statement(l);
            bool self = false;
            for (std::size_t i = 3; i < a.words(l); ++i) {
                self = self || a.word(l, i) == name;
            }
            if (self) {
                continue; // a step such as set i = i + 1
            }
            bool constant = (st == Statement::Set || st == Statement::Var) &&
                            (a.words(l) <= 3 || (a.words(l) == 4 && !a.nameAt(l, 3)));
            if (!constant || reset != kNone) {
                return; // set from input or another name: the loop may mean it
            }
            if (outline.lineBlock[l] != outline.opened[body.opener]) {
                return; // inside an if: a reset on some passes only
            }
            reset = l;
        }
        if (reset == kNone) {
            return;
        }
        c.report(Code::M047, reset, 1, a.words(reset) - 1,
                 "this sets " + q(name) + " back on every pass of the loop of line " +
                     c.lineText(body.opener) + ", so " + q(rangeSource(body.opener, 1, 3)) +
                     " sees the same value each time and the loop never ends; set it once, "
                     "before the while line");
    }

    // end at the opener's indentation, followed by lines indented like the block's body.
    void checkEarlyEnds() {
        for (const OutlineBlock& block : outline.blocks) {
            const Block& b = block.block;
            if (b.stop != BlockStop::End || b.end + 1 >= a.lines) {
                continue;
            }
            std::uint32_t next = b.end + 1;
            std::uint32_t openerIndent = indent(b.opener);
            // An empty block has no body to go by: any deeper line counts as one.
            std::uint32_t bodyIndent = b.begin < b.end ? indent(b.begin) : openerIndent + 1;
            if (bodyIndent <= openerIndent || indent(b.end) > openerIndent ||
                indent(next) < bodyIndent || outline.roles[next] != LineRole::Statement) {
                continue;
            }
            // An elif or else must not follow: the chain's end is where it belongs.
            if (block.kind != Statement::While && block.kind != Statement::If &&
                block.kind != Statement::Def) {
                continue;
            }
            c.report(Code::M044, b.end, 0,
                     "this end closes the " + q(a.word(b.opener, 0)) + " of line " +
                         c.lineText(b.opener) + ", but line " + c.lineText(next) +
                         " is indented like its body: it runs " +
                         (block.kind == Statement::While ? std::string("once, after the loop")
                                                         : std::string("outside the block")) +
                         "; move this end below the lines that belong inside");
        }
    }
};

} // namespace

void runBranches(CheckContext& c) {
    BranchRules rules(c);
    if (c.enabled(Code::M038)) {
        rules.checkChains();
    }
    if (c.enabled(Code::M039) || c.enabled(Code::M047)) {
        rules.checkLoops();
    }
    if (c.enabled(Code::M044)) {
        rules.checkEarlyEnds();
    }
}

} // namespace marlun
