// The storage analysis of a whole script. A name may leave its shared slot for registers of the
// frames of the bodies that mention it exactly when no statement can tell the difference:
//   - every body mentioning it has it as a parameter (written once, unrepeated, and every call of
//     those functions passes every argument), so a callee never meets a caller's binding of it;
//   - or, in every body mentioning it, each read follows on every path a write for certain in the
//     same call with no call in between (binding a parameter is such a write), so whatever a
//     callee did to a caller's binding is overwritten before the caller looks;
//   - or a single body mentions it and no call from that body can lead back to it, so each call
//     of the body starts with the name unbound, reading as its literal meaning;
//   - and a word written nowhere is a constant.
// A body whose every name qualifies runs in a frame of its own. Everything else keeps the
// shared slots, and mixing the two is safe because each rule holds body by body.
//
// The pass walks the program with work lists, never recursing, and in time linear in its size
// for all but adversarial nesting, where a work budget gives up and leaves every name shared.
#include "interp/storage.h"

#include <algorithm>

#include "expr/arithmetic.h"
#include "interp/interpreter.h"
#include "reader/operators.h"

namespace marlun {

std::uint32_t ScriptStorage::bodyAt(std::uint32_t defLine) const {
    auto found = std::lower_bound(bodyOf.begin(), bodyOf.end(),
                                  std::pair<std::uint32_t, std::uint32_t>{defLine, 0});
    return found != bodyOf.end() && found->first == defLine ? found->second : UINT32_MAX;
}

class StorageAnalysis {
  public:
    StorageAnalysis(Interpreter& interpreter, const Program& source, const BlockStructure& blocks)
        : in(interpreter), program(source), structure(blocks) {}

    ScriptStorage run() {
        std::size_t tokens = 0;
        for (std::size_t line = 0; line < program.size(); ++line) {
            tokens += program.lineSize(line);
        }
        workLeft = 64 * (tokens + program.size()) + 4096;
        markCalls();
        result.bodies.push_back(
            BodyStorage{kTopLevel, 0, static_cast<std::uint32_t>(program.size()), false, {}, {}});
        bodyFacts.push_back(BodyFacts{});
        // Every body is found while walking the one holding its def.
        for (std::uint32_t b = 0; b < result.bodies.size(); ++b) {
            walk(b, false);
        }
        settleCalls();
        for (std::uint32_t b = 0; b < result.bodies.size() && workLeft > 0; ++b) {
            if (needsDataflow(b)) {
                walk(b, true);
                continue;
            }
            // Unwalked, no read counts as written first: its names start as their literal
            // meaning, which is always right for them.
            for (std::uint32_t slot : result.bodies[b].mentions) {
                names[slot].readUnwritten = true;
            }
        }
        if (workLeft == 0) {
            return shareEverything();
        }
        classify();
        return std::move(result);
    }

  private:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    // By slot: what the walks learned of each name.
    struct NameFacts {
        std::uint32_t writeTime = 0;      // when it was last written for certain (the dataflow)
        std::uint32_t firstBody = kNone;  // the first body mentioning it
        std::uint32_t mentionStamp = 0;   // 1 + the last body that listed it among its mentions
        std::uint32_t paramStamp = 0;     // 1 + the last body that has it as a parameter
        std::uint32_t armStamp = 0;       // the last arm that wrote it, for joining if chains
        std::uint32_t minArgs = kNone;    // as a function name: fewest arguments a call passes
        std::uint32_t topDefLine = kNone; // as a function name: its first def run at top level
        std::uint32_t callNode = kNone;   // as a function name: its node of the call graph
        std::uint8_t defs = 0;            // as a function name: 0 none, 1 all always return, 2 not
        bool written = false;             // written anywhere, in any way
        bool manyBodies = false;          // mentioned by more than one body
        bool param = false;               // a parameter somewhere
        bool badParam = false;            // a parameter that a call may leave unbound, or repeated
        bool elsewhere = false;           // mentioned by a body that has it as no parameter
        bool readUnwritten = false;       // read somewhere before a certain write
    };

    struct BodyFacts {
        std::uint32_t name = kNoSlot; // the function's name, none for the top level
        std::vector<std::uint32_t> params;
        std::vector<std::uint32_t> callees; // names it calls
        std::uint32_t topDefLine = kNone;   // its def line, when that stands straight at top level
        bool alwaysReturns = false;         // no path reaches the end of the body
        bool recursive = false;             // a call from it can lead back to it
    };

    enum class UnitKind : std::uint8_t { Body, Loop, Arm };
    struct Unit {
        std::uint32_t pos;
        std::uint32_t end;
        UnitKind kind;
    };
    struct LoopState {
        std::size_t undoMark;
        std::uint32_t forget;
        bool reachable;
        bool hasCall;
    };
    struct ChainState {
        std::size_t arms; // where its arms begin in armBlocks
        std::size_t armCount;
        std::size_t nextArm;
        std::size_t undoMark;
        std::size_t candidates; // where its names written on every path so far begin
        std::uint32_t forget;
        std::uint32_t falling; // arms that reach the end of the chain
        bool reachable;
        bool hasElse;
        bool anyForgot;
    };

    NameFacts& facts(std::uint32_t slot) {
        if (slot >= names.size()) {
            names.resize(std::max<std::size_t>(slot + 1, names.size() * 2));
        }
        return names[slot];
    }

    // The lines that call, in order, so that whether a loop holds one is a search; a script
    // without calls keeps nothing.
    void markCalls() {
        for (std::uint32_t line = 0; line < program.size(); ++line) {
            Statement statement = structure.statement(line);
            if (statement == Statement::Call || statement == Statement::SetCall) {
                callLines.push_back(line);
            }
        }
    }
    bool holdsCall(const Block& block) const {
        auto first = std::lower_bound(callLines.begin(), callLines.end(), block.begin);
        return first != callLines.end() && *first < block.end;
    }

    std::uint32_t operandAt(std::uint32_t line, std::size_t index) {
        return in.operandSlot(program.token(line, index));
    }
    std::uint32_t nameAt(std::uint32_t line, std::size_t index) {
        return in.internName(program.token(line, index));
    }

    // Lists a name among the current body's mentions; the first walk does this for both.
    void mention(std::uint32_t slot) {
        NameFacts& name = facts(slot);
        if (dataflow) {
            return;
        }
        if (name.mentionStamp != body + 1) {
            name.mentionStamp = body + 1;
            result.bodies[body].mentions.push_back(slot);
            if (name.firstBody == kNone) {
                name.firstBody = body;
            } else if (name.firstBody != body) {
                name.manyBodies = true;
            }
            if (name.paramStamp != body + 1) {
                name.elsewhere = true;
            }
        }
    }

    bool known(std::uint32_t slot) { return facts(slot).writeTime > forgetBefore; }

    void read(std::uint32_t slot) {
        mention(slot);
        if (dataflow && reachable && !known(slot)) {
            names[slot].readUnwritten = true;
        }
    }
    void define(std::uint32_t slot) {
        NameFacts& name = facts(slot);
        undo.emplace_back(slot, name.writeTime);
        name.writeTime = ++clock;
        spend(1);
    }
    void writeSurely(std::uint32_t slot) {
        mention(slot);
        names[slot].written = true;
        if (dataflow && reachable) {
            define(slot);
        }
    }
    void writeMaybe(std::uint32_t slot) {
        mention(slot);
        names[slot].written = true;
    }
    void forget() { forgetBefore = ++clock; }
    void undoTo(std::size_t mark) {
        while (undo.size() > mark) {
            names[undo.back().first].writeTime = undo.back().second;
            undo.pop_back();
        }
    }
    void spend(std::size_t work) { workLeft = work >= workLeft ? 0 : workLeft - work; }

    void call(std::uint32_t line, std::size_t nameIndex, std::size_t firstArgument) {
        for (std::size_t k = firstArgument; k < program.lineSize(line); ++k) {
            read(operandAt(line, k));
        }
        std::uint32_t callee = nameAt(line, nameIndex);
        if (!dataflow) {
            bodyFacts[body].callees.push_back(callee);
            auto passed = static_cast<std::uint32_t>(program.lineSize(line) - firstArgument);
            NameFacts& function = facts(callee);
            function.minArgs = std::min(function.minArgs, passed);
        }
        if (dataflow) {
            forget();
        }
    }

    // Whether `set x = call f ...` certainly stores into x: every f returns a value on every
    // path, and some f is surely defined when the call runs.
    bool certainReturn(std::uint32_t line, std::uint32_t callee) {
        const NameFacts& function = facts(callee);
        if (function.defs != 1) {
            return false;
        }
        if (bodyFacts[body].name == callee) {
            return true; // the body runs only as a definition of f
        }
        if (body == 0) {
            return function.topDefLine < line;
        }
        // A body runs only once its def has run, and a def straight at top level runs after every
        // straight def above it.
        return function.topDefLine < bodyFacts[body].topDefLine;
    }

    void statementEffects(std::uint32_t line) {
        std::size_t tokens = program.lineSize(line);
        switch (structure.statement(line)) {
        case Statement::Var:
        case Statement::Set:
            if (tokens < 2) {
                break;
            }
            {
                // Operands alternating with operators need no stand-in; anything else may read a
                // missing value as 0, which is the word false's slot.
                bool wellFormed = tokens >= 4 && tokens % 2 == 0;
                for (std::size_t k = 3; k < tokens; ++k) {
                    bool isOperator = findOperator(program.token(line, k)).has_value();
                    wellFormed = wellFormed && isOperator == (k % 2 == 0);
                    if (!isOperator) {
                        read(operandAt(line, k));
                    }
                }
                if (!wellFormed) {
                    read(kFalseSlot);
                }
            }
            writeSurely(nameAt(line, 1));
            break;
        case Statement::SetCall: {
            call(line, 4, 5);
            std::uint32_t target = nameAt(line, 1);
            if (dataflow && certainReturn(line, nameAt(line, 4))) {
                writeSurely(target);
            } else {
                writeMaybe(target);
            }
            break;
        }
        case Statement::SetAt:
            if (tokens >= 4) {
                read(operandAt(line, 1));
                read(operandAt(line, 3));
                std::uint32_t container = nameAt(line, 2);
                read(container);
                writeMaybe(container);
            }
            break;
        case Statement::Len:
            if (tokens >= 3) {
                read(operandAt(line, 2));
                writeSurely(nameAt(line, 1));
            }
            break;
        case Statement::List:
        case Statement::Dict:
        case Statement::Input:
            if (tokens >= 2) {
                writeSurely(nameAt(line, 1));
            }
            break;
        case Statement::Push:
        case Statement::DictSet:
            if (tokens >= (structure.statement(line) == Statement::Push ? 3u : 4u)) {
                std::uint32_t container = nameAt(line, 1);
                read(container);
                for (std::size_t k = 2; k < std::min<std::size_t>(tokens, 4); ++k) {
                    read(operandAt(line, k));
                }
                writeMaybe(container);
            }
            break;
        case Statement::At:
            if (tokens >= 4) {
                read(operandAt(line, 1));
                read(operandAt(line, 2));
                writeMaybe(nameAt(line, 3));
            }
            break;
        case Statement::DictGet:
            if (tokens >= 4) {
                read(operandAt(line, 2));
                read(operandAt(line, 3));
                writeMaybe(nameAt(line, 1));
            }
            break;
        case Statement::Print:
        case Statement::Wait:
            if (tokens >= 2) {
                read(operandAt(line, 1));
            }
            break;
        case Statement::Call:
            if (tokens >= 2) {
                call(line, 1, 2);
            }
            break;
        case Statement::Return:
            if (tokens >= 2) {
                read(operandAt(line, 1));
            }
            reachable = false;
            break;
        case Statement::Exit:
            reachable = false;
            break;
        case Statement::Clear:
        case Statement::Def:
        case Statement::While:
        case Statement::If:
        case Statement::None:
        case Statement::Elif:
        case Statement::Else:
        case Statement::End:
        case Statement::Foreach:
            break;
        }
    }

    void readCondition(std::uint32_t line) {
        if (program.lineSize(line) >= 4) {
            read(operandAt(line, 1));
            read(operandAt(line, 3));
        } else {
            read(kFalseSlot); // a condition too short to test compares false with itself: never
        }
    }

    // A def met in a walk: its body is a body of its own, found once in the first walk.
    void defineFunction(std::uint32_t line, const Block& block) {
        if (dataflow || program.lineSize(line) < 2) {
            return;
        }
        auto index = static_cast<std::uint32_t>(result.bodies.size());
        result.bodies.push_back(BodyStorage{line, block.begin, block.end, false, {}, {}});
        result.bodyOf.emplace_back(line, index);
        BodyFacts function;
        function.name = nameAt(line, 1);
        for (std::size_t k = 2; k < program.lineSize(line); ++k) {
            function.params.push_back(nameAt(line, k));
        }
        bodyFacts.push_back(std::move(function));
        if (body == 0 && units.size() == 1) {
            bodyFacts.back().topDefLine = line;
            NameFacts& name = facts(bodyFacts.back().name);
            name.topDefLine = std::min(name.topDefLine, line);
        }
    }

    // One walk over a body: the first finds bodies, calls and mentions, the second (dataflow)
    // which reads follow a certain write.
    void walk(std::uint32_t index, bool withDataflow) {
        body = index;
        dataflow = withDataflow;
        reachable = true;
        forget();
        const BodyStorage& where = result.bodies[body];
        for (std::uint32_t param : bodyFacts[body].params) {
            NameFacts& name = facts(param);
            if (!dataflow) {
                if (name.paramStamp == body + 1) {
                    name.badParam = true; // repeated: one argument would be lost
                }
                name.paramStamp = body + 1;
                name.param = true;
                name.written = true;
            } else if (!name.badParam) {
                define(param);
            }
        }
        for (std::uint32_t param : bodyFacts[body].params) {
            mention(param); // once every parameter is stamped as this body's
        }
        units.push_back(Unit{where.begin, where.end, UnitKind::Body});
        while (!units.empty() && workLeft > 0) {
            Unit& unit = units.back();
            if (unit.pos >= unit.end) {
                finishUnit();
                continue;
            }
            std::uint32_t line = unit.pos;
            spend(program.lineSize(line) + 1);
            switch (structure.statement(line)) {
            case Statement::Def: {
                Block block = structure.gather(line, unit.end);
                unit.pos = block.next;
                defineFunction(line, block);
                break;
            }
            case Statement::While: {
                Block block = structure.gather(line, unit.end);
                unit.pos = block.next;
                bool hasCall = holdsCall(block);
                if (dataflow && hasCall) {
                    forget(); // a call in the loop may have run before any test of it
                }
                readCondition(line);
                loops.push_back(LoopState{undo.size(), forgetBefore, reachable, hasCall});
                units.push_back(Unit{block.begin, block.end, UnitKind::Loop});
                break;
            }
            case Statement::If: {
                ChainState chain{armBlocks.size(), 0, 0,         undo.size(), candidates.size(),
                                 forgetBefore,     0, reachable, false,       false};
                std::uint32_t end = unit.end;
                unit.pos = structure.gatherChain(line, end, [&](std::uint32_t at, const Block& b) {
                    if (structure.statement(at) == Statement::Else) {
                        chain.hasElse = true;
                    } else {
                        readCondition(at); // every condition is tested before any block runs
                    }
                    armBlocks.push_back(b);
                });
                chain.armCount = armBlocks.size() - chain.arms;
                chains.push_back(chain);
                startArm();
                break;
            }
            default:
                statementEffects(line);
                ++unit.pos;
                break;
            }
        }
        units.clear();
        loops.clear();
        chains.clear();
        armBlocks.clear();
        candidates.clear();
        undoTo(0);
    }

    void startArm() {
        ChainState& chain = chains.back();
        const Block& block = armBlocks[chain.arms + chain.nextArm];
        ++chain.nextArm;
        units.push_back(Unit{block.begin, block.end, UnitKind::Arm});
    }

    void finishUnit() {
        UnitKind kind = units.back().kind;
        units.pop_back();
        switch (kind) {
        case UnitKind::Body:
            if (!dataflow) {
                bodyFacts[body].alwaysReturns = !reachable;
            }
            break;
        case UnitKind::Loop: {
            LoopState loop = loops.back();
            loops.pop_back();
            undoTo(loop.undoMark); // the body may not run at all
            forgetBefore = loop.forget;
            reachable = loop.reachable;
            if (loop.hasCall) {
                forget(); // a callee's exit may end the loop anywhere in its body
            }
            break;
        }
        case UnitKind::Arm:
            finishArm();
            break;
        }
    }

    // Joins what an arm of an if chain certainly wrote with the arms before it.
    void finishArm() {
        ChainState& chain = chains.back();
        if (reachable) {
            std::uint32_t stamp = ++armStamps;
            for (std::size_t k = chain.undoMark; k < undo.size(); ++k) {
                std::uint32_t slot = undo[k].first;
                if (known(slot)) {
                    names[slot].armStamp = stamp;
                }
            }
            spend(undo.size() - chain.undoMark);
            if (chain.falling == 0) {
                for (std::size_t k = chain.undoMark; k < undo.size(); ++k) {
                    std::uint32_t slot = undo[k].first;
                    if (names[slot].armStamp == stamp) {
                        names[slot].armStamp = 0; // listed once
                        candidates.push_back(slot);
                    }
                }
            } else {
                auto kept = candidates.begin() + static_cast<std::ptrdiff_t>(chain.candidates);
                spend(static_cast<std::size_t>(candidates.end() - kept));
                candidates.erase(std::remove_if(kept, candidates.end(),
                                                [&](std::uint32_t slot) {
                                                    return names[slot].armStamp != stamp;
                                                }),
                                 candidates.end());
            }
            chain.anyForgot = chain.anyForgot || forgetBefore != chain.forget;
            ++chain.falling;
        }
        undoTo(chain.undoMark);
        forgetBefore = chain.forget;
        reachable = chain.reachable;
        if (chain.nextArm < chain.armCount) {
            startArm();
            return;
        }
        ChainState done = chain;
        chains.pop_back();
        if (!done.hasElse) {
            candidates.resize(done.candidates); // the path through no arm writes nothing
            ++done.falling;
        }
        if (done.falling == 0) {
            reachable = false; // every arm returned or exited
        } else if (reachable) {
            if (done.anyForgot) {
                forget();
            }
            if (dataflow) {
                for (std::size_t k = done.candidates; k < candidates.size(); ++k) {
                    define(candidates[k]);
                }
            }
        }
        candidates.resize(done.candidates);
        armBlocks.resize(done.arms);
    }

    // Whether the order of the top level's reads and writes can decide anything: not when each
    // of its names is a constant or one that no function mentions, which may as well start as
    // its literal meaning (a script without functions, however long, needs no second walk). A
    // function's frame is cheaper to enter with registers than with literal registers, so every
    // function body is walked.
    bool needsDataflow(std::uint32_t b) {
        if (b != 0) {
            return true;
        }
        return std::any_of(result.bodies[b].mentions.begin(), result.bodies[b].mentions.end(),
                           [&](std::uint32_t slot) {
                               const NameFacts& name = names[slot];
                               return name.written && (name.manyBodies || name.param);
                           });
    }

    // After the first walk: which parameters every call binds, which functions always return,
    // and which bodies can reach themselves through calls.
    void settleCalls() {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> bodiesByName; // (name, body)
        for (std::uint32_t b = 1; b < bodyFacts.size(); ++b) {
            const BodyFacts& function = bodyFacts[b];
            bodiesByName.emplace_back(function.name, b);
            NameFacts& name = facts(function.name);
            name.defs = function.alwaysReturns && name.defs != 2 ? 1 : 2;
            if (name.minArgs != kNone && name.minArgs < function.params.size()) {
                for (std::uint32_t param : function.params) {
                    facts(param).badParam = true;
                }
            }
        }
        if (bodiesByName.empty()) {
            return; // no function is defined: no call goes anywhere
        }
        std::sort(bodiesByName.begin(), bodiesByName.end());
        // The call graph has a node for each body and one for each defined name, between the
        // calls of that name and its bodies: one edge per call and one per body, however many
        // times a name is defined again (an edge from every call to every body of its name
        // would grow with the square of the definitions).
        std::size_t count = bodyFacts.size();
        std::vector<std::uint32_t> groupStart; // per name: its first entry in bodiesByName
        for (std::uint32_t k = 0; k < bodiesByName.size(); ++k) {
            std::uint32_t name = bodiesByName[k].first;
            if (k == 0 || bodiesByName[k - 1].first != name) {
                names[name].callNode = static_cast<std::uint32_t>(count + groupStart.size());
                groupStart.push_back(k);
            }
        }
        groupStart.push_back(static_cast<std::uint32_t>(bodiesByName.size()));
        auto nodeOfName = [&](std::uint32_t name) {
            return name < names.size() ? names[name].callNode : kNone;
        };
        // Strongly connected nodes of the call graph (Tarjan's algorithm on a work list).
        std::size_t nodes = count + groupStart.size() - 1;
        std::vector<std::uint32_t> order(nodes, kNone), low(nodes, 0);
        std::vector<bool> onStack(nodes, false);
        std::vector<std::uint32_t> stack;
        struct Visit {
            std::uint32_t node;
            std::uint32_t next; // its next callee name, or next body of its name
        };
        std::vector<Visit> visits;
        std::uint32_t counter = 0;
        auto enter = [&](std::uint32_t node) {
            order[node] = low[node] = counter++;
            stack.push_back(node);
            onStack[node] = true;
            visits.push_back({node, 0});
        };
        for (std::uint32_t root = 0; root < count; ++root) {
            if (order[root] != kNone) {
                continue;
            }
            enter(root);
            while (!visits.empty()) {
                Visit& visit = visits.back();
                std::uint32_t from = visit.node;
                std::uint32_t to = kNone;
                if (from < count) {
                    const BodyFacts& function = bodyFacts[from];
                    while (to == kNone && visit.next < function.callees.size()) {
                        to = nodeOfName(function.callees[visit.next++]);
                        spend(1);
                    }
                    if (to != kNone && from != 0 && nodeOfName(function.name) == to) {
                        bodyFacts[from].recursive = true; // it calls its own name
                    }
                } else {
                    std::uint32_t group = from - static_cast<std::uint32_t>(count);
                    std::uint32_t at = groupStart[group] + visit.next;
                    if (at < groupStart[group + 1]) {
                        to = bodiesByName[at].second;
                        ++visit.next;
                        spend(1);
                    }
                }
                if (to != kNone) {
                    if (order[to] == kNone) {
                        enter(to); // visit may now dangle
                    } else if (onStack[to]) {
                        low[from] = std::min(low[from], order[to]);
                    }
                    continue;
                }
                visits.pop_back();
                if (!visits.empty()) {
                    low[visits.back().node] = std::min(low[visits.back().node], low[from]);
                }
                if (low[from] == order[from]) {
                    std::vector<std::uint32_t> component; // its bodies
                    std::uint32_t member;
                    do {
                        member = stack.back();
                        stack.pop_back();
                        onStack[member] = false;
                        if (member < count) {
                            component.push_back(member);
                        }
                    } while (member != from);
                    if (component.size() > 1) {
                        for (std::uint32_t b : component) {
                            bodyFacts[b].recursive = true;
                        }
                    }
                }
            }
        }
    }

    void classify() {
        result.storage.assign(in.slots.size(), Storage::Shared);
        result.boundOnce.assign(in.slots.size(), false);
        for (std::uint32_t slot = 0; slot < names.size() && slot < in.slots.size(); ++slot) {
            const NameFacts& name = names[slot];
            if (name.firstBody == kNone) {
                continue;
            }
            Storage& storage = result.storage[slot];
            if (name.written && !name.readUnwritten && !name.badParam) {
                result.boundOnce[slot] = true;
            }
            if (!name.written) {
                storage = Storage::Constant;
            } else if (name.param && !name.badParam && !name.elsewhere) {
                storage = Storage::Register;
            } else if (!name.readUnwritten && !name.badParam) {
                storage = Storage::Register;
            } else if (!name.manyBodies && !name.param && !bodyFacts[name.firstBody].recursive) {
                storage = Storage::Literal;
            }
        }
        for (BodyStorage& where : result.bodies) {
            where.ownFrame =
                std::all_of(where.mentions.begin(), where.mentions.end(), [&](std::uint32_t slot) {
                    return result.storage[slot] != Storage::Shared;
                });
            if (!where.ownFrame) {
                continue;
            }
            const BodyFacts& function =
                bodyFacts[static_cast<std::size_t>(&where - &result.bodies[0])];
            std::uint32_t next = 0;
            std::uint32_t stamp = ++armStamps; // marks this body's parameters
            for (std::uint32_t param : function.params) {
                names[param].armStamp = stamp;
            }
            auto place = [&](Storage kind) {
                for (std::uint32_t slot : where.mentions) {
                    if (result.storage[slot] == kind && names[slot].armStamp != stamp) {
                        where.registerOf.emplace_back(slot, next++);
                    }
                }
            };
            place(Storage::Constant);
            where.constants = next;
            place(Storage::Literal);
            where.literals = next - where.constants;
            for (std::uint32_t param : function.params) {
                where.registerOf.emplace_back(param, next++);
            }
            place(Storage::Register);
            where.written = next - where.constants - where.literals;
            std::sort(where.registerOf.begin(), where.registerOf.end());
        }
        std::sort(result.bodyOf.begin(), result.bodyOf.end());
    }

    ScriptStorage shareEverything() {
        for (BodyStorage& where : result.bodies) {
            where.ownFrame = false;
        }
        result.storage.assign(in.slots.size(), Storage::Shared);
        result.boundOnce.clear();
        std::sort(result.bodyOf.begin(), result.bodyOf.end());
        return std::move(result);
    }

    Interpreter& in;
    const Program& program;
    const BlockStructure& structure;
    ScriptStorage result;
    std::vector<NameFacts> names;
    std::vector<BodyFacts> bodyFacts;
    std::vector<std::uint32_t> callLines;

    // The walk in progress.
    std::uint32_t body = 0;
    bool dataflow = false;
    bool reachable = true;
    std::uint32_t clock = 0;
    std::uint32_t forgetBefore = 0; // a name is known when written after this
    std::uint32_t armStamps = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> undo; // (slot, previous write time)
    std::vector<Unit> units;
    std::vector<LoopState> loops;
    std::vector<ChainState> chains;
    std::vector<Block> armBlocks;
    std::vector<std::uint32_t> candidates;
    std::size_t workLeft = 0;
};

ScriptStorage analyseStorage(Interpreter& interpreter, const Program& program,
                             const BlockStructure& structure, bool enabled) {
    ScriptStorage storage = StorageAnalysis(interpreter, program, structure).run();
    if (!enabled) {
        for (BodyStorage& body : storage.bodies) {
            body.ownFrame = false; // constants are still known
        }
        storage.boundOnce.clear();
    }
    return storage;
}

} // namespace marlun
