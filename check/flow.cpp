// The flow model: reads by name, the statements of each block, and function summaries settled by
// work lists over the call graph. Blocks are visited in reverse outline order, so a block's
// nested blocks are settled before it without recursion.
#include "check/flow.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "check/context.h"
#include "reader/operators.h"

namespace marlun {

namespace {

// Unbounded ends of intervals use this value, so "x > 3" becomes (3, +infinity) with both ends
// open, and all() can test for the whole number line.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Caps the list of names a function writes before reading; past this many, only the `many` flag is
// set. This keeps the work list below finite, since a list that can only grow up to a fixed size
// cannot grow forever.
constexpr std::size_t kFreshCap = 16;

/// The word of a line that the line stores under, or SIZE_MAX.
std::size_t writeIndex(Statement st, std::size_t count) {
    // Maps each storing statement to the word position of its target, and checks that the line has
    // enough words to hold that position. For example, At stores into word 3 and needs at least 4
    // words, while SetAt stores into word 2. Statements that store nothing give SIZE_MAX.
    switch (st) {
    case Statement::Var:
    case Statement::Set:
    case Statement::SetCall:
    case Statement::List:
    case Statement::Dict:
    case Statement::Input:
        return count >= 2 ? 1 : SIZE_MAX;
    case Statement::Len:
        return count >= 3 ? 1 : SIZE_MAX;
    case Statement::DictGet:
        return count >= 4 ? 1 : SIZE_MAX;
    case Statement::At:
        return count >= 4 ? 3 : SIZE_MAX;
    case Statement::SetAt:
        return count >= 4 ? 2 : SIZE_MAX;
    default:
        return SIZE_MAX;
    }
}

} // namespace

// Accepts only words that isNumberWord approves, then parses them with strtod. A NaN result is
// refused, so callers can compare the value with <, == and > without special cases.
bool numberValue(std::string_view word, double& value) {
    if (!isNumberWord(word)) {
        return false;
    }
    // The string copy gives strtod a terminated buffer, which a string_view does not promise.
    value = std::strtod(std::string(word).c_str(), nullptr);
    return !std::isnan(value);
}

// Formats with %f and then strips trailing zeros and a bare point. For example, 2.5 prints as
// "2.500000" and ends as "2.5", and 3 prints as "3.000000", drops to "3." and ends as "3".
std::string numberText(double value) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    std::string text = buffer;
    // The check for '.' keeps the zeros of a text with no point, such as "inf", from being
    // stripped.
    while (!text.empty() && text.back() == '0' && text.find('.') != std::string::npos) {
        text.pop_back();
    }
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

// Mirrors a comparison so the number can sit on the right. "3 < x" reads as "x > 3". == and != are
// symmetric and come back unchanged, as does any word that is not a comparison.
std::string_view flipComparison(std::string_view cmp) {
    if (cmp == ">") {
        return "<";
    }
    if (cmp == "<") {
        return ">";
    }
    if (cmp == ">=") {
        return "<=";
    }
    if (cmp == "<=") {
        return ">=";
    }
    return cmp;
}

// Turns "subject cmp n" into the set of subject values that satisfy it. The fields are low,
// lowOpen, high, highOpen. "!=" is the only case that needs two parts. A word that is not a
// comparison returns false, and out is left empty.
bool comparisonSet(std::string_view cmp, double n, NumberSet& out) {
    out.parts.clear();
    if (cmp == "==") {
        out.parts.push_back({n, false, n, false});
    } else if (cmp == "!=") {
        out.parts.push_back({-kInfinity, true, n, true});
        out.parts.push_back({n, true, kInfinity, true});
    } else if (cmp == ">") {
        out.parts.push_back({n, true, kInfinity, true});
    } else if (cmp == ">=") {
        out.parts.push_back({n, false, kInfinity, true});
    } else if (cmp == "<") {
        out.parts.push_back({-kInfinity, true, n, true});
    } else if (cmp == "<=") {
        out.parts.push_back({-kInfinity, true, n, false});
    } else {
        return false;
    }
    return true;
}

// Unions another set into this one and keeps the parts sorted and disjoint. Closed lows sort
// before open lows of the same value. A part merges into the previous one when it overlaps it or
// meets it at a point that either side includes. For example, (-inf,3) merged with [3,inf) gives
// one part (-inf,inf). By contrast, (-inf,3) merged with (3,inf) stays as two parts, because 3 is
// missing.
void NumberSet::add(const NumberSet& other) {
    parts.insert(parts.end(), other.parts.begin(), other.parts.end());
    std::sort(parts.begin(), parts.end(), [](const Interval& x, const Interval& y) {
        return x.low != y.low ? x.low < y.low : (!x.lowOpen && y.lowOpen);
    });
    std::vector<Interval> merged;
    for (const Interval& part : parts) {
        if (!merged.empty()) {
            Interval& last = merged.back();
            // A part that starts at or past the end of the last part, with that point closed on
            // neither side, leaves a gap and opens a new merged part.
            bool touches = part.low < last.high ||
                           (part.low == last.high && (!part.lowOpen || !last.highOpen));
            if (touches) {
                // The merged part is only widened. A part that ends inside the last one is simply
                // dropped.
                if (part.high > last.high || (part.high == last.high && !part.highOpen)) {
                    last.high = part.high;
                    last.highOpen = part.highOpen;
                }
                continue;
            }
        }
        merged.push_back(part);
    }
    parts = std::move(merged);
}

// True when every interval of `other` fits inside a single part of this set. Each end is compared
// with its openness, so [1,2] is not inside (1,2]. This relies on the parts being merged by add,
// because a span that crosses two unmerged parts would be rejected.
bool NumberSet::covers(const NumberSet& other) const {
    for (const Interval& s : other.parts) {
        bool inside = false;
        for (const Interval& u : parts) {
            bool lowOk = u.low < s.low || (u.low == s.low && (!u.lowOpen || s.lowOpen));
            bool highOk = u.high > s.high || (u.high == s.high && (!u.highOpen || s.highOpen));
            if (lowOk && highOk) {
                inside = true;
                break;
            }
        }
        if (!inside) {
            return false;
        }
    }
    return true;
}

// Whole line test. After add has merged the parts, only a set with no gap can be a single part
// running from -infinity to +infinity.
bool NumberSet::all() const {
    return parts.size() == 1 && parts[0].low == -kInfinity && parts[0].high == kInfinity;
}

// Builds every table in a fixed order. Reads come first, then loop membership, direct lines,
// function facts, return and recursion paths, body lines, and per-function facts. Last comes the
// work list that carries exits and temporaries from callees to their callers. Later steps index
// into tables that earlier steps filled.
FlowModel::FlowModel(CheckContext& context) : c(context) {
    const ScriptAnalysis& a = c.a;
    const Outline& outline = c.outline;
    std::uint32_t n = a.lines;
    std::size_t blocks = outline.blocks.size();

    // Reads of every name, and which lines call a defined function.
    reads.resize(a.names.size());
    lineCalls.assign(n, 0);
    for (std::uint32_t line = 0; line < n; ++line) {
        // forEachRead calls back once per word, so a line that reads a name twice is stored once.
        // Lines are visited in ascending order, which keeps each list sorted for the binary
        // searches in nextRead and readsAt.
        forEachRead(c, line, [&](std::size_t i) {
            if (const ScriptName* name = a.nameAt(line, i)) {
                std::vector<std::uint32_t>& r =
                    reads[static_cast<std::size_t>(name - a.names.data())];
                if (r.empty() || r.back() != line) {
                    r.push_back(line);
                }
            }
        });
        Statement st = c.source.statement(line);
        // The called name is word 1 of a Call and word 4 of a SetCall. 0 means the line is not a
        // call at all.
        std::size_t nameIndex = st == Statement::Call ? 1 : st == Statement::SetCall ? 4 : 0;
        if (nameIndex != 0 && a.words(line) > nameIndex && c.hasFunction(a.word(line, nameIndex))) {
            lineCalls[line] = 1;
        }
    }

    // Blocks inside a while of their own body; the direct lines of every block.
    inOwnLoop.assign(blocks, 0);
    // A block is in its own loop if it is a while or if some enclosing block up to its def is one.
    // A def resets the flag, since its body is not looped by the code around the def. The flag is
    // read from the parent, so a parent must come before its children in outline.blocks.
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const OutlineBlock& block = outline.blocks[b];
        if (block.kind == Statement::While) {
            inOwnLoop[b] = 1;
        } else if (block.kind != Statement::Def && block.parent != kTopLevel) {
            inOwnLoop[b] = inOwnLoop[block.parent];
        }
    }
    // The extra last slot holds top-level lines, because kTopLevel cannot serve as an index. Only
    // Statement lines are kept, and each one goes only to its innermost block.
    direct.resize(blocks + 1);
    for (std::uint32_t line = 0; line < n; ++line) {
        if (outline.roles[line] != LineRole::Statement) {
            continue;
        }
        std::uint32_t b = outline.lineBlock[line];
        direct[b == kTopLevel ? blocks : b].push_back(line);
    }

    // One entry per def block.
    factsOfBlock.assign(blocks, kNone);
    // Only def blocks with at least a name word get facts; every other block keeps kNone. The
    // words after the name are the parameters.
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const OutlineBlock& block = outline.blocks[b];
        std::uint32_t opener = block.block.opener;
        if (block.kind != Statement::Def || a.words(opener) < 2) {
            continue;
        }
        FunctionFacts facts;
        facts.block = b;
        facts.name = a.word(opener, 1);
        for (std::size_t i = 2; i < a.words(opener); ++i) {
            facts.params.push_back(a.word(opener, i));
        }
        factsOfBlock[b] = static_cast<std::uint32_t>(functions.size());
        functions.push_back(std::move(facts));
    }

    // Every path returns; every path recurses. Settled from the innermost blocks outward.
    std::vector<char> returns(blocks, 0);
    // Falls means the block can reach its end without returning or calling itself. Leaves means
    // some path returns or exits before any self call. Recurses means every path calls the
    // function itself first.
    enum class Path : std::uint8_t { Falls, Leaves, Recurses };
    std::vector<Path> recurse(blocks, Path::Falls);
    std::vector<std::uint32_t> recurseLine(blocks, kNone);
    // The loop runs backwards, so each nested if arm or while body is settled before the block
    // that holds it reads returns[] and recurse[] for it.
    for (std::uint32_t b = static_cast<std::uint32_t>(blocks); b-- > 0;) {
        // self is the name of the enclosing def, or of the block itself when it is a def.
        // Top-level blocks have no self and can never recurse.
        std::uint32_t fn = a.lineFunction[outline.blocks[b].block.opener];
        if (outline.blocks[b].kind == Statement::Def) {
            fn = b;
        }
        std::string_view self;
        if (fn != kNone && factsOfBlock[fn] != kNone) {
            self = functions[factsOfBlock[fn]].name;
        }
        bool allReturn = false;
        Path path = Path::Falls;
        std::uint32_t at = kNone;
        for (std::uint32_t line : direct[b]) {
            Statement st = c.source.statement(line);
            // Lines after a return or exit in the same block are not reached, so the scan stops
            // there.
            if (st == Statement::Return || st == Statement::Exit) {
                allReturn = true;
                if (path == Path::Falls) {
                    path = Path::Leaves;
                }
                break;
            }
            // Only the first self call before any leaving is recorded. A later call cannot change
            // the path once it is no longer Falls.
            if (path == Path::Falls && !self.empty() &&
                ((st == Statement::Call && a.words(line) >= 2 && a.word(line, 1) == self) ||
                 (st == Statement::SetCall && a.word(line, 4) == self))) {
                path = Path::Recurses;
                at = line;
            }
            if (st == Statement::If) {
                // The chain counts as complete when it ends in else, or when its numeric
                // conditions cover every number (chainComplete). Only a complete chain can make
                // every path return or recurse. Any single arm that leaves marks the path as
                // Leaves, complete or not. For example, "if n <= 0" with a return arm and an else
                // arm that calls f makes f Leaves, not Recurses.
                std::vector<std::uint32_t> arms = chainArms(line);
                bool complete =
                    outline.blocks[arms.back()].kind == Statement::Else || chainComplete(arms);
                bool armsReturn = complete;
                bool armsRecurse = complete;
                bool anyLeaves = false;
                for (std::uint32_t arm : arms) {
                    armsReturn = armsReturn && returns[arm];
                    armsRecurse = armsRecurse && recurse[arm] == Path::Recurses;
                    anyLeaves = anyLeaves || recurse[arm] == Path::Leaves;
                }
                if (path == Path::Falls && anyLeaves) {
                    path = Path::Leaves;
                } else if (path == Path::Falls && armsRecurse) {
                    path = Path::Recurses;
                    // The recursion line reported is the one found in the first arm.
                    at = recurseLine[arms[0]];
                }
                if (armsReturn) {
                    allReturn = true;
                    break;
                }
            } else if (st == Statement::While) {
                // A while body that leaves before recursing makes the enclosing path Leaves. Self
                // calls inside a loop body are never counted as recursion here.
                std::uint32_t body = outline.opened[line];
                if (path == Path::Falls && body != kTopLevel && recurse[body] == Path::Leaves) {
                    path = Path::Leaves;
                }
                // A loop whose condition always holds has no way out except return or exit, so
                // code after it is treated as unreached.
                if (alwaysTrue(line)) {
                    allReturn = true; // it ends only by return or exit
                    break;
                }
            }
        }
        returns[b] = allReturn ? 1 : 0;
        recurse[b] = path;
        recurseLine[b] = at;
    }
    for (FunctionFacts& f : functions) {
        f.everyPathReturns = returns[f.block] != 0;
        if (recurse[f.block] == Path::Recurses) {
            f.recursesAt = recurseLine[f.block];
        }
    }

    // The lines of each body, nested functions' lines left out, in one pass.
    ownLines.resize(functions.size());
    // lineFunction gives the innermost def, so lines of a nested function go to that function and
    // not to the one around it.
    for (std::uint32_t line = 0; line < n; ++line) {
        std::uint32_t fn = a.lineFunction[line];
        if (fn != kNone && factsOfBlock[fn] != kNone) {
            ownLines[factsOfBlock[fn]].push_back(line);
        }
    }

    // Own facts: calls, exits outside own loops, names written before they are read.
    std::vector<std::vector<std::uint32_t>> callers(functions.size());
    std::vector<std::vector<std::uint32_t>> callees(functions.size());
    std::vector<std::vector<std::uint32_t>> calleeLines(functions.size());
    std::unordered_map<std::uint32_t, char> seen;
    std::unordered_map<std::uint32_t, std::uint32_t> lastRead; // by name: its last read in the body
    for (std::uint32_t fi = 0; fi < functions.size(); ++fi) {
        FunctionFacts& f = functions[fi];
        seen.clear();
        lastRead.clear();
        // Lines ascend, so each name ends up mapped to the last line in the body that reads it.
        for (std::uint32_t line : ownLines[fi]) {
            forEachRead(c, line, [&](std::size_t i) {
                if (const ScriptName* name = a.nameAt(line, i)) {
                    lastRead[static_cast<std::uint32_t>(name - a.names.data())] = line;
                }
            });
        }
        // seen stores 1 for a name read first and 2 for a name written first, and try_emplace
        // keeps only the first event. Reads of a line are recorded before its write. So "set x x +
        // 1" counts as a read first, and x does not become a temporary.
        for (std::uint32_t line : ownLines[fi]) {
            if (outline.roles[line] != LineRole::Statement) {
                continue;
            }
            Statement st = c.source.statement(line);
            std::uint32_t b = outline.lineBlock[line];
            bool looped = b != kTopLevel && inOwnLoop[b];
            // The exit noted is the first one that is not inside a loop of the function's own
            // body.
            if (st == Statement::Exit && !looped && f.exitLine == kNone) {
                f.exitLine = line;
            }
            if (lineCalls[line]) {
                f.calls.push_back(line);
                if (const FunctionFacts* g = called(line)) {
                    auto gi = static_cast<std::uint32_t>(g - functions.data());
                    callers[gi].push_back(fi);
                    callees[fi].push_back(gi);
                    // A looped call is stored as kNone, so a callee's exit is not passed through a
                    // call that sits in a loop.
                    calleeLines[fi].push_back(looped ? kNone : line);
                }
            }
            forEachRead(c, line, [&](std::size_t i) {
                if (const ScriptName* name = a.nameAt(line, i)) {
                    seen.try_emplace(static_cast<std::uint32_t>(name - a.names.data()), 1);
                }
            });
            std::size_t w = writeIndex(st, a.words(line));
            if (w != SIZE_MAX && w < a.words(line)) {
                std::string_view target = a.word(line, w);
                const ScriptName* name = a.name(target);
                // Parameters are always the function's own and are never reported as shared
                // temporaries.
                if (name && std::find(f.params.begin(), f.params.end(), target) == f.params.end()) {
                    auto id = static_cast<std::uint32_t>(name - a.names.data());
                    // A temporary of its own: written first, then read again in the body. A
                    // name it only writes (a reset, a result left for the caller) is shared on
                    // purpose.
                    auto last = lastRead.find(id);
                    bool readAgain = last != lastRead.end() && last->second > line;
                    if (seen.try_emplace(id, 2).second && readAgain) {
                        if (f.fresh.size() < kFreshCap) {
                            f.fresh.push_back({id, line});
                        } else {
                            f.many = true;
                        }
                    }
                }
            }
        }
    }

    // Exits and temporaries reach callers: work lists, each function settled a bounded number
    // of times.
    std::vector<std::uint32_t> work(functions.size());
    for (std::uint32_t i = 0; i < work.size(); ++i) {
        work[i] = i;
    }
    std::vector<char> queued(functions.size(), 1);
    while (!work.empty()) {
        std::uint32_t fi = work.back();
        work.pop_back();
        queued[fi] = 0;
        FunctionFacts& f = functions[fi];
        bool grew = false;
        for (std::size_t k = 0; k < callees[fi].size(); ++k) {
            const FunctionFacts& g = functions[callees[fi][k]];
            // A callee's exit reaches the caller only when the caller has no exit of its own and
            // the call is not looped. The callee's exit line is kept as the reason.
            if (f.exitLine == kNone && g.exitLine != kNone && calleeLines[fi][k] != kNone) {
                f.exitLine = g.exitLine;
                grew = true;
            }
            for (const auto& [id, line] : g.fresh) {
                std::string_view text = a.names[id].text;
                // A caller parameter with the same text as the callee's temporary is the caller's
                // own variable, so it is skipped.
                if (std::find(f.params.begin(), f.params.end(), text) != f.params.end()) {
                    continue;
                }
                // Copied for the lambda: Clang 14 cannot capture a structured binding.
                bool known =
                    std::any_of(f.fresh.begin(), f.fresh.end(),
                                [&, freshId = id](const auto& e) { return e.first == freshId; });
                if (known) {
                    continue;
                }
                if (f.fresh.size() >= kFreshCap) {
                    f.many = true;
                    break;
                }
                f.fresh.push_back({id, line});
                grew = true;
            }
            f.many = f.many || g.many;
        }
        if (grew) {
            for (std::uint32_t caller : callers[fi]) {
                if (!queued[caller]) {
                    queued[caller] = 1;
                    work.push_back(caller);
                }
            }
        }
    }
}

// Resolves the function a call line targets by following the last def of that name to the block it
// opens. It returns null for lines that are not calls, for unknown names, and for defs without
// facts.
const FunctionFacts* FlowModel::called(std::uint32_t line) const {
    Statement st = c.source.statement(line);
    std::size_t nameIndex = st == Statement::Call ? 1 : st == Statement::SetCall ? 4 : 0;
    if (nameIndex == 0 || c.a.words(line) <= nameIndex) {
        return nullptr;
    }
    auto it = c.a.functions.find(c.a.word(line, nameIndex));
    if (it == c.a.functions.end() || it->second.empty()) {
        return nullptr;
    }
    std::uint32_t block = c.outline.opened[it->second.back().line];
    if (block == kTopLevel || factsOfBlock[block] == kNone) {
        return nullptr;
    }
    return &functions[factsOfBlock[block]];
}

// Gives the innermost def block of a line, or kNone at top level.
std::uint32_t FlowModel::bodyOf(std::uint32_t line) const {
    return c.a.lineFunction[line];
}

// Top-level code spans the whole script, [0, lines). A def spans its block's begin and end.
std::pair<std::uint32_t, std::uint32_t> FlowModel::bodyRange(std::uint32_t body) const {
    if (body == kNone) {
        return {0, c.a.lines};
    }
    const Block& block = c.outline.blocks[body].block;
    return {block.begin, block.end};
}

// Finds the first read of a name after `after` and before `end` that lies in the same body. Reads
// in other bodies are skipped, but after 64 of them the next read is accepted whatever its body,
// which bounds the scan.
std::uint32_t FlowModel::nextRead(std::uint32_t name, std::uint32_t after,
                                  std::uint32_t end) const {
    const std::vector<std::uint32_t>& r = reads[name];
    std::uint32_t body = bodyOf(after);
    int steps = 0;
    for (auto it = std::upper_bound(r.begin(), r.end(), after); it != r.end() && *it < end; ++it) {
        if (bodyOf(*it) == body || ++steps > 64) {
            return *it; // past 64 reads in nested functions, any read counts
        }
    }
    return kNone;
}

// Relies on `assigned` being in ascending line order, since upper_bound needs a sorted range. The
// result is the first write strictly after `after` and before `end`.
std::uint32_t FlowModel::nextWrite(std::uint32_t name, std::uint32_t after,
                                   std::uint32_t end) const {
    const std::vector<std::uint32_t>& w = c.a.names[name].assigned;
    auto it = std::upper_bound(w.begin(), w.end(), after);
    return it != w.end() && *it < end ? *it : kNone;
}

bool FlowModel::readsAt(std::uint32_t name, std::uint32_t line) const {
    const std::vector<std::uint32_t>& r = reads[name];
    return std::binary_search(r.begin(), r.end(), line);
}

bool FlowModel::writesAt(std::uint32_t name, std::uint32_t line) const {
    const std::vector<std::uint32_t>& w = c.a.names[name].assigned;
    return std::binary_search(w.begin(), w.end(), line);
}

// Collects the enclosing whiles from the innermost outward. It stops at the nearest def and after
// at most 64 parents.
std::vector<std::uint32_t> FlowModel::loopsAround(std::uint32_t line) const {
    std::vector<std::uint32_t> loops;
    std::uint32_t b = c.outline.lineBlock[line];
    for (int hops = 0; b != kTopLevel && hops < 64; ++hops) {
        const OutlineBlock& block = c.outline.blocks[b];
        if (block.kind == Statement::Def) {
            break;
        }
        if (block.kind == Statement::While) {
            loops.push_back(b);
        }
        b = block.parent;
    }
    return loops;
}

// Starts at the block the if opens and follows each block's `next` line while it is an Arm line.
// It stops after an else. The if's own block is always first, so callers may use back() and
// arms[0].
std::vector<std::uint32_t> FlowModel::chainArms(std::uint32_t ifLine) const {
    const Outline& outline = c.outline;
    std::vector<std::uint32_t> arms;
    std::uint32_t b = outline.opened[ifLine];
    while (b != kTopLevel) {
        arms.push_back(b);
        if (outline.blocks[b].kind == Statement::Else) {
            break;
        }
        std::uint32_t next = outline.blocks[b].block.next;
        if (next >= c.a.lines || outline.roles[next] != LineRole::Arm) {
            break;
        }
        b = outline.opened[next];
    }
    return arms;
}

// Each arm must read "keyword subject cmp number", or have the number first, which is then
// flipped. A number word that resolves to an assigned name does not count. Every arm must test the
// same subject. For example, "x < 0" with "x >= 0" unions to (-inf,0) and [0,inf), which is all
// numbers. An arm without four words, such as an else, returns false.
bool FlowModel::chainComplete(const std::vector<std::uint32_t>& arms) const {
    std::string_view subject;
    NumberSet covered;
    for (std::uint32_t arm : arms) {
        std::uint32_t line = c.outline.blocks[arm].block.opener;
        if (c.a.words(line) < 4) {
            return false;
        }
        std::string_view left = c.a.word(line, 1);
        std::string_view cmp = c.a.word(line, 2);
        std::string_view right = c.a.word(line, 3);
        double value = 0;
        std::string_view name = left;
        if (!numberValue(right, value) || c.a.nameAt(line, 3)) {
            if (!numberValue(left, value) || c.a.nameAt(line, 1)) {
                return false;
            }
            name = right;
            cmp = flipComparison(cmp);
        }
        if (subject.empty()) {
            subject = name;
        } else if (name != subject) {
            return false;
        }
        NumberSet set;
        if (!comparisonSet(cmp, value, set)) {
            return false;
        }
        covered.add(set);
    }
    return !subject.empty() && covered.all();
}

// Only ==, <= and >= can hold for equal sides, so identical words count as true. Otherwise both
// sides must be literal numbers or truth words that are not names; true counts as 1 and any other
// truth word as 0. For example, "while 1 <= 2" is always true.
bool FlowModel::alwaysTrue(std::uint32_t line) const {
    if (c.a.words(line) < 4) {
        return false;
    }
    std::string_view left = c.a.word(line, 1);
    std::string_view cmp = c.a.word(line, 2);
    std::string_view right = c.a.word(line, 3);
    if (cmp != "==" && cmp != "<=" && cmp != ">=") {
        return false;
    }
    if (left == right) {
        return true; // x == x, 1 == 1, true == true
    }
    double x = 0, y = 0;
    bool lx = (numberValue(left, x) || isTruthWord(left)) && !c.a.nameAt(line, 1);
    bool ly = (numberValue(right, y) || isTruthWord(right)) && !c.a.nameAt(line, 3);
    if (isTruthWord(left)) {
        x = left == "true" ? 1 : 0;
    }
    if (isTruthWord(right)) {
        y = right == "true" ? 1 : 0;
    }
    return lx && ly && (cmp == "==" ? x == y : cmp == "<=" ? x <= y : x >= y);
}

} // namespace marlun
