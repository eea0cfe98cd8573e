// Functions and calls as they run: an exit that ends the whole script, recursion that never
// stops, a result on some paths only, a parameter changed for nothing, a parameter spelt unlike
// the name the body reads, a call that overwrites what its caller still reads, an item changed
// and never stored back. Dynamic scope is the rule: only what is plainly a mistake is reported.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "check/context.h"
#include "check/rules.h"

namespace marlun {

namespace {

std::uint32_t nameId(const ScriptAnalysis& a, const ScriptName* n) {
    return static_cast<std::uint32_t>(n - a.names.data());
}

bool isParam(const FunctionFacts& f, std::string_view w) {
    return std::find(f.params.begin(), f.params.end(), w) != f.params.end();
}

/// Whether a sorted list of lines holds one in [from, to).
bool anyIn(const std::vector<std::uint32_t>& lines, std::uint32_t from, std::uint32_t to) {
    auto it = std::lower_bound(lines.begin(), lines.end(), from);
    return it != lines.end() && *it < to;
}

struct FlowRules : RuleView {
    explicit FlowRules(CheckContext& context) : RuleView(context), flow(context.flow()) {
        callsBefore.assign(a.lines + 1, 0);
        for (std::uint32_t line = 0; line < a.lines; ++line) {
            callsBefore[line + 1] = callsBefore[line] + (flow.lineCalls[line] ? 1 : 0);
            if (a.lineFunction[line] == kNone && outline.roles[line] == LineRole::Statement &&
                source.statement(line) != Statement::Def) {
                lastTopStatement = line;
            }
        }
    }

    const FlowModel& flow;
    std::unordered_map<const FunctionFacts*, std::uint32_t> firstUse; // the first set ... = call
    std::vector<std::uint32_t> callsBefore; // by line: call lines before it
    std::uint32_t lastTopStatement = kNone;

    std::string functionName(const FunctionFacts& f) const { return q(f.name); }
    std::size_t index(const FunctionFacts& f) const {
        return static_cast<std::size_t>(&f - flow.functions.data());
    }

    /// Whether a top-level line has a statement after it that the end of the script would skip.
    bool linesAfter(std::uint32_t line) const {
        return lastTopStatement != kNone && lastTopStatement > line;
    }

    // exit outside a loop of the function, when a call reaches it from outside every loop.
    void checkExits() {
        std::vector<char> reported(a.lines, 0);
        for (std::uint32_t line = 0; line < a.lines; ++line) {
            if (!flow.lineCalls[line] || a.lineFunction[line] != kNone ||
                a.outerLoop[line] != kNone) {
                continue;
            }
            const FunctionFacts* f = flow.called(line);
            if (!f || f->exitLine == kNone || reported[f->exitLine] || !linesAfter(line)) {
                continue;
            }
            // An exit that the body of its function always reaches, not under an if, is that
            // function's purpose: it is there to end the script.
            std::uint32_t exitBlock = outline.lineBlock[f->exitLine];
            if (exitBlock != kTopLevel && outline.blocks[exitBlock].kind == Statement::Def) {
                continue;
            }
            reported[f->exitLine] = 1;
            std::uint32_t exitLine = f->exitLine;
            std::uint32_t owner = a.lineFunction[exitLine];
            std::string where = owner != kNone && owner != f->block
                                    ? " (through the function of line " +
                                          c.lineText(outline.blocks[owner].block.opener) + ")"
                                    : "";
            c.report(Code::M056, exitLine, 0,
                     "exit leaves the innermost running loop, and this one is in no loop: when " +
                         functionName(*f) + " is called from line " + c.lineText(line) + where +
                         ", outside any loop, it ends the whole script and the lines after that "
                         "call never run; to leave the function, use return");
        }
    }

    void checkRecursion() {
        for (const FunctionFacts& f : flow.functions) {
            if (f.recursesAt == kNone) {
                continue;
            }
            std::size_t nameIndex = source.statement(f.recursesAt) == Statement::Call ? 1 : 4;
            c.report(Code::M057, f.recursesAt, nameIndex,
                     "every path through " + functionName(f) +
                         " reaches this call of itself before any return, so it never stops "
                         "calling itself and the script does not end by itself; put the case "
                         "that returns without calling first, in an if before this line");
        }
    }

    // A function that returns a value on some paths, used by set ... = call.
    void checkSomePathsReturn() {
        for (std::uint32_t line = 0; line < a.lines; ++line) {
            if (source.statement(line) == Statement::SetCall) {
                // A target given a value on the line before keeps it on purpose when no result
                // comes (set pos = -1, then set pos = call find x).
                const FunctionFacts* f = flow.called(line);
                bool fallback = line > 0 &&
                                outline.lineBlock[line - 1] == outline.lineBlock[line] &&
                                flow.writesAt(nameId(a, a.nameAt(line, 1)), line - 1);
                if (f && !fallback) {
                    firstUse.try_emplace(f, line);
                }
            }
        }
        for (const FunctionFacts& f : flow.functions) {
            const OutlineBlock& block = outline.blocks[f.block];
            if (f.everyPathReturns || f.recursesAt != kNone) {
                continue;
            }
            // Some return with a value in its own body.
            bool value = false;
            for (std::uint32_t line : flow.ownLines[index(f)]) {
                value =
                    value || (source.statement(line) == Statement::Return && a.words(line) >= 2);
            }
            if (!value) {
                continue;
            }
            auto found = firstUse.find(&f);
            std::uint32_t use = found == firstUse.end() ? kNone : found->second;
            if (use == kNone) {
                continue;
            }
            std::uint32_t at =
                block.block.stop == BlockStop::End ? block.block.end : block.block.opener;
            std::string target(a.word(use, 1));
            c.report(Code::M058, at, 0,
                     functionName(f) +
                         " returns a value on some paths only: a path that reaches here ends it "
                         "without return, and then 'set " +
                         target + " = call ...' on line " + c.lineText(use) + " leaves " +
                         q(target) + " as it was; end every path with return");
            if (use != at) {
                c.report(Code::M058, use, 4,
                         "when " + functionName(f) + " ends without return (see line " +
                             c.lineText(at) + "), " + q(target) + " keeps its earlier value");
            }
        }
    }

    /// Whether a name is read again in a body after a line, or around a loop that holds it.
    bool readLater(std::uint32_t id, std::uint32_t line, std::uint32_t end) const {
        if (flow.nextRead(id, line, end) != kNone) {
            return true;
        }
        for (std::uint32_t loop : flow.loopsAround(line)) {
            if (anyIn(flow.reads[id], outline.blocks[loop].block.opener, line)) {
                return true;
            }
        }
        return false;
    }

    /// Whether a call after a line in the same body could read the name (dynamic scope).
    bool callAfter(std::uint32_t line, std::uint32_t end) const {
        if (callsBefore[end] > callsBefore[line + 1]) {
            return true;
        }
        for (std::uint32_t loop : flow.loopsAround(line)) {
            if (callsBefore[line] > callsBefore[outline.blocks[loop].block.begin]) {
                return true;
            }
        }
        return false;
    }

    // A parameter changed and never read again: the change goes with the call's scope.
    void checkLostParameters() {
        for (const FunctionFacts& f : flow.functions) {
            const Block& body = outline.blocks[f.block].block;
            for (std::string_view p : f.params) {
                const ScriptName* n = a.name(p);
                if (!n || std::count(f.params.begin(), f.params.end(), p) > 1) {
                    continue;
                }
                std::uint32_t id = nameId(a, n);
                // The last line of the body that changes it.
                std::uint32_t last = kNone;
                for (const std::vector<std::uint32_t>* lines : {&n->assigned, &n->changed}) {
                    auto it = std::lower_bound(lines->begin(), lines->end(), body.end);
                    for (int steps = 0; it != lines->begin() && steps < 64; ++steps) {
                        --it;
                        if (*it < body.begin) {
                            break;
                        }
                        if (a.lineFunction[*it] == f.block) {
                            last = last == kNone ? *it : std::max(last, *it);
                            break;
                        }
                    }
                }
                if (last == kNone || readLater(id, last, body.end) || callAfter(last, body.end)) {
                    continue;
                }
                Statement st = source.statement(last);
                if (st == Statement::SetCall || st == Statement::Input) {
                    continue; // stores a fresh value rather than changing the one passed in
                }
                c.report(Code::M059, last, 0,
                         q(p) + " is a parameter of " + functionName(f) +
                             ", a copy that belongs to this call: the change is lost when the "
                             "call ends and the caller's value stays as it was; end with 'return " +
                             std::string(p) + "' and call it as 'set NAME = call " +
                             std::string(f.name) + " ...'");
            }
        }
    }

    // def f nmae whose body reads name: the body reads the caller's variable.
    void checkMisspeltParameters() {
        for (const FunctionFacts& f : flow.functions) {
            const Block& body = outline.blocks[f.block].block;
            std::uint32_t opener = body.opener;
            for (std::size_t pi = 0; pi < f.params.size(); ++pi) {
                std::string_view p = f.params[pi];
                const ScriptName* pn = a.name(p);
                if (!pn) {
                    continue;
                }
                if (anyIn(flow.reads[nameId(a, pn)], body.begin, body.end)) {
                    continue;
                }
                // A name read in the body, assigned nowhere in it, one slip from the parameter.
                std::uint32_t found = kNone;
                std::string_view other;
                for (std::uint32_t line : flow.ownLines[index(f)]) {
                    if (found != kNone) {
                        break;
                    }
                    forEachRead(c, line, [&](std::size_t i) {
                        std::string_view w = a.word(line, i);
                        const ScriptName* n = a.nameAt(line, i);
                        if (found != kNone || !n || w == p || isParam(f, w) || a.quoted(line, i) ||
                            !likelyTypo(w, p)) {
                            return;
                        }
                        if (anyIn(n->assigned, body.begin, body.end)) {
                            return; // a local of its own
                        }
                        found = line;
                        other = w;
                    });
                }
                if (found == kNone) {
                    continue;
                }
                c.report(Code::M070, opener, pi + 2,
                         "the parameter " + q(p) + " is never read, while the body reads " +
                             q(other) + " (line " + c.lineText(found) +
                             "), which is no parameter: it reads the caller's " + q(other) +
                             " instead of the argument; spell both alike");
                c.report(Code::M070, found, 0,
                         q(other) + " is not a parameter of " + functionName(f) +
                             " (its parameter is " + q(p) + ", line " + c.lineText(opener) +
                             "), so this reads the caller's " + q(other));
            }
        }
    }

    /// Whether the caller makes use of a name's value before the call: read since its last
    /// assignment, or a condition of a loop around the call.
    bool inUse(std::uint32_t id, std::uint32_t call, std::uint32_t begin) const {
        for (std::uint32_t loop : flow.loopsAround(call)) {
            if (flow.readsAt(id, outline.blocks[loop].block.opener)) {
                return true;
            }
        }
        const std::vector<std::uint32_t>& w = a.names[id].assigned;
        auto it = std::lower_bound(w.begin(), w.end(), call);
        std::uint32_t since = begin;
        if (it != w.begin() && *(it - 1) >= begin) {
            since = *(it - 1);
        }
        const std::vector<std::uint32_t>& r = flow.reads[id];
        int steps = 0;
        for (auto at = std::upper_bound(r.begin(), r.end(), since);
             at != r.end() && *at < call && ++steps < 256; ++at) {
            if (a.lineFunction[*at] == a.lineFunction[call]) {
                return true;
            }
        }
        return false;
    }

    /// Whether the caller holds the name when the call runs: a parameter of its function, or
    /// assigned in its body before the call.
    bool held(std::uint32_t id, std::uint32_t call, std::uint32_t begin) const {
        std::uint32_t body = a.lineFunction[call];
        if (body != kNone && flow.factsOfBlock[body] != kNone &&
            isParam(flow.functions[flow.factsOfBlock[body]], a.names[id].text)) {
            return false; // a parameter of the caller is its own: the callee writes it too
        }
        const std::vector<std::uint32_t>& w = a.names[id].assigned;
        // From the call backwards: the caller's own assignment is most likely the nearest.
        auto at = std::lower_bound(w.begin(), w.end(), call);
        for (int steps = 0; at != w.begin() && steps < 256; ++steps) {
            --at;
            if (*at < begin) {
                break;
            }
            if (a.lineFunction[*at] == body) {
                return true;
            }
        }
        return false;
    }

    // A call that overwrites a name its caller still reads: the callee's own temporary shares the
    // name of the caller's counter, bound or partial result.
    void checkClobbers() {
        std::vector<char> reportedWrite(a.lines, 0);
        for (std::uint32_t line = 0; line < a.lines; ++line) {
            if (!flow.lineCalls[line]) {
                continue;
            }
            const FunctionFacts* f = flow.called(line);
            if (!f || f->many) {
                continue;
            }
            std::uint32_t body = a.lineFunction[line];
            bool recursive = body != kNone && f->block == body;
            auto [begin, end] = flow.bodyRange(body);
            for (const auto& [id, writeLine] : f->fresh) {
                if (flow.writesAt(id, line) && !flow.readsAt(id, line)) {
                    continue; // the call's own target
                }
                if (!held(id, line, begin)) {
                    continue;
                }
                std::uint32_t next = flow.nextRead(id, line, end);
                std::uint32_t rewrite = flow.nextWrite(id, line, end);
                bool readAfter = next != kNone && (rewrite == kNone || rewrite >= next);
                bool loopBound = false;
                for (std::uint32_t loop : flow.loopsAround(line)) {
                    loopBound = loopBound || flow.readsAt(id, outline.blocks[loop].block.opener);
                }
                if (!readAfter && !loopBound) {
                    continue;
                }
                std::string_view name = a.names[id].text;
                if (recursive) {
                    if (!readAfter) {
                        continue;
                    }
                    c.report(Code::M071, line, source.statement(line) == Statement::Call ? 1 : 4,
                             "this call of " + functionName(*f) +
                                 " runs its body again, and line " + c.lineText(writeLine) +
                                 " there assigns " + q(name) +
                                 ", which this call already holds: the deeper call changes it "
                                 "(variables are shared along the calls), so line " +
                                 c.lineText(next) +
                                 " reads the deeper call's value; keep the value in a parameter "
                                 "or compute it after the call");
                    continue;
                }
                if (!inUse(id, line, begin) || reportedWrite[writeLine]) {
                    continue;
                }
                reportedWrite[writeLine] = 1;
                std::string role = loopBound ? "a condition of its loop" : "read afterwards";
                std::size_t index = 0;
                Statement st = source.statement(writeLine);
                if (st == Statement::At) {
                    index = 3;
                } else if (st == Statement::SetAt) {
                    index = 2;
                } else if (a.words(writeLine) > 1) {
                    index = 1;
                }
                c.report(Code::M071, writeLine, index,
                         "when called from line " + c.lineText(line) + ", " + q(name) +
                             " is the caller's variable (" + role +
                             "): this overwrites it, since a function sees and changes its "
                             "caller's variables; give it a name of its own");
            }
        }
    }

    // at i L x, then x changed, and the change never stored back into L.
    void checkItemsNotStored() {
        for (std::uint32_t line = 0; line < a.lines; ++line) {
            Statement st = source.statement(line);
            std::size_t target = st == Statement::At ? 3 : st == Statement::DictGet ? 1 : 0;
            if (target == 0 || a.words(line) < 4) {
                continue;
            }
            const ScriptName* item = a.nameAt(line, target);
            std::size_t from = st == Statement::At ? 2 : 2;
            const ScriptName* container = a.nameAt(line, from);
            if (!item || !container || item == container) {
                continue;
            }
            std::uint32_t id = nameId(a, item);
            std::uint32_t cid = nameId(a, container);
            auto [begin, end] = flow.bodyRange(a.lineFunction[line]);
            // The next line that changes the item from its own value, in the same block.
            std::uint32_t change = flow.nextWrite(id, line, end);
            if (change == kNone || !flow.readsAt(id, change) ||
                outline.lineBlock[change] != outline.lineBlock[line]) {
                continue;
            }
            Statement cs = source.statement(change);
            if (cs != Statement::Set && cs != Statement::Var) {
                continue;
            }
            if (readLater(id, change, end) || callAfter(change, end)) {
                continue;
            }
            // Nothing stores into the container between the two lines or after.
            if (anyIn(a.names[cid].assigned, line + 1, end) ||
                anyIn(a.names[cid].changed, line + 1, end)) {
                continue;
            }
            std::string how = st == Statement::At ? "set_at INDEX " + std::string(container->text) +
                                                        " " + std::string(item->text)
                                                  : "dict_set " + std::string(container->text) +
                                                        " KEY " + std::string(item->text);
            c.report(Code::M069, change, 1,
                     q(item->text) + " is a copy of an item of " + q(container->text) + " (line " +
                         c.lineText(line) + "): changing it leaves " + q(container->text) +
                         " as it was, and the new value is never read; store it back with '" + how +
                         "'");
        }
    }
};

} // namespace

void runFlow(CheckContext& c) {
    FlowRules rules(c);
    if (c.enabled(Code::M056)) {
        rules.checkExits();
    }
    if (c.enabled(Code::M057)) {
        rules.checkRecursion();
    }
    if (c.enabled(Code::M058)) {
        rules.checkSomePathsReturn();
    }
    if (c.enabled(Code::M059)) {
        rules.checkLostParameters();
    }
    if (c.enabled(Code::M070)) {
        rules.checkMisspeltParameters();
    }
    if (c.enabled(Code::M071)) {
        rules.checkClobbers();
    }
    if (c.enabled(Code::M069)) {
        rules.checkItemsNotStored();
    }
}

} // namespace marlun
