// Names: containers used before they are made or as the wrong kind, operands in the wrong order,
// reads before the first assignment, assignments never read beside a name that is.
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

// Finds names and containers that a script uses in a way that does nothing or reads the wrong
// word, and reports them through c. runContainers passes every line to checkContainerStatement,
// which runs the M019 role check when it is enabled and then one check per container statement;
// for at, set_at and dict_get, a swapped-operand report (M066) replaces the container-kind check
// (M061, M065) on that line. runNames makes one pass through checkNames, which first checks
// top-level reads against each name's first top-level assignment (M062, M068), then looks for
// names assigned, never read and close to a read name (M063).
struct NameRules : RuleView {
    using RuleView::RuleView;

    /// A list or dictionary given where an index or key is read.
    void checkRoles(std::uint32_t line, Statement st) {
        // The word that must not be a container: word 1 for at and set_at (the index), word 2 for
        // dict_set and word 3 for dict_get (the key); 0 means the statement has no such word and
        // the check stops.
        std::size_t index = st == Statement::At || st == Statement::SetAt ? 1
                            : st == Statement::DictSet                    ? 2
                            : st == Statement::DictGet                    ? 3
                                                                          : 0;
        // When word 2 of at or set_at is a number, checkSwappedIndex handles that shape instead of
        // this rule.
        if (index == 0 || (index == 1 && kinds(a.word(line, 2)) == kNumber)) {
            return; // the index and the container swapped: said as such
        }
        const ScriptName* n = a.nameAt(line, index);
        // Only a name whose known kinds are list, dictionary or both is reported; one that may
        // also hold a number or text could be a proper index or key.
        if (!n || !known(n->kinds) || (n->kinds & ~(kList | kDict))) {
            return;
        }
        std::string_view w = a.word(line, index);
        // The wording follows the kind bits: only list, only dictionary, or both set.
        std::string what = n->kinds == kList   ? "a list"
                           : n->kinds == kDict ? "a dictionary"
                                               : "a list or dictionary";
        // For at and set_at the word is the index, which the message says counts as 0 when it
        // holds a container.
        if (index == 1) {
            c.report(Code::M019, line, index,
                     q(w) + " holds " + what + ", but word 1 of " + std::string(a.word(line, 0)) +
                         " is the index, where it counts as 0; the form is " +
                         std::string(a.word(line, 0)) + " " + std::string(statementForm(st).form));
        } else {
            // For dict_set and dict_get the word is the key, and a container given there stands
            // for its size text.
            c.report(Code::M019, line, index,
                     q(w) + " holds " + what +
                         ", but this word is the key, and the key is its "
                         "size text (such as \"[List size: 3]\"); the form is " +
                         std::string(a.word(line, 0)) + " " + std::string(statementForm(st).form));
        }
    }

    void checkContainerStatement(std::uint32_t line) {
        Statement st = source.statement(line);
        // Lines with fewer words than the form's minWords are left to checkContainerShape, which
        // reports them as M015; the role and kind checks would otherwise read missing words.
        if (st == Statement::None || a.words(line) < statementForm(st).minWords) {
            return;
        }
        // The role check runs before and apart from the switch, so one line can get both M019 and
        // a swap or kind report.
        if (c.enabled(Code::M019)) {
            checkRoles(line, st);
        }
        // push and dict_set get only the kind check; len gets only the swap check.
        switch (st) {
        case Statement::Len:
            checkSwappedLen(line);
            break;
        case Statement::Push:
            checkContainer(line, 1, kList, "push", "list");
            break;
        case Statement::At:
        case Statement::SetAt:
            // A swapped at or set_at is reported once as M066; checking word 2 as a container
            // would then flag the index.
            if (!checkSwappedIndex(line)) {
                checkIndexedContainer(line, st);
            }
            break;
        case Statement::DictSet:
            checkContainer(line, 1, kDict, "dict_set", "dictionary");
            break;
        case Statement::DictGet:
            // Likewise a swapped dict_get skips the check that word 2 is a dictionary.
            if (!checkSwappedDictGet(line)) {
                checkContainer(line, 2, kDict, "dict_get", "dictionary");
            }
            break;
        default:
            break;
        }
    }

    /// push, dict_set, dict_get: the container must be a name that holds one.
    bool checkContainer(std::uint32_t line, std::size_t index, std::uint8_t kind,
                        std::string_view keyword, std::string_view what) {
        // Returns true when it reported, or stayed silent on a word that is no name; false when
        // the name may hold the wanted kind or its kinds are unknown.
        std::string_view w = a.word(line, index);
        const ScriptName* n = a.name(w);
        if (!n) {
            // A word that is no name is reported as unassigned (M061) unless it is a truth or
            // number word or c.typoOf has a suggestion for it.
            if (isTruthWord(w) || isNumberWord(w) || !c.typoOf(line, index).empty()) {
                return true;
            }
            c.report(Code::M061, line, index,
                     q(w) + " is never assigned, so " + std::string(keyword) +
                         " does nothing here; make it first with " +
                         (kind == kList ? "list " : "dict ") + std::string(w));
            return true;
        }
        // M065 needs known kinds sharing no bit with the wanted kind; unknown kinds are never
        // reported.
        if (known(n->kinds) && !(n->kinds & kind)) {
            c.report(Code::M065, line, index,
                     q(w) + " never holds a " + std::string(what) + ", so " + std::string(keyword) +
                         " does nothing here");
            return true;
        }
        return false;
    }

    void checkIndexedContainer(std::uint32_t line, Statement st) {
        std::string_view w = a.word(line, 2);
        const ScriptName* n = a.name(w);
        // Word 2 of at and set_at is the container: a list or a text passes, and a name whose bits
        // include a dictionary gets a pointer to dict_get.
        if (n && known(n->kinds) && !(n->kinds & (kList | kText))) {
            c.report(Code::M065, line, 2,
                     q(w) + " never holds a list or a text, so " +
                         std::string(st == Statement::At ? "at" : "set_at") + " does nothing here" +
                         (n->kinds & kDict ? std::string("; a dictionary is read with dict_get")
                                           : std::string()));
        }
    }

    bool listOrDictOnly(std::string_view w) const {
        const ScriptName* n = a.name(w);
        // True only for a name whose known kinds lie within list and dictionary; a word that is no
        // name, or unknown kinds, give false.
        return n && known(n->kinds) && !(n->kinds & ~(kList | kDict));
    }

    /// at L 1 x and set_at L 1 x: the container first.
    bool checkSwappedIndex(std::uint32_t line) {
        std::string_view w1 = a.word(line, 1);
        std::string_view w2 = a.word(line, 2);
        // E.g. at items 2 x, with items only ever a list, gives the replacement 2 items, spanning
        // words 1 to 2 in the report.
        if (listOrDictOnly(w1) && kinds(w2) == kNumber) {
            std::string fix =
                std::string(wordSource(line, 2)) + " " + std::string(wordSource(line, 1));
            c.report(Code::M066, line, 1, 2,
                     "the index comes first: " + std::string(a.word(line, 0)) +
                         " INDEX CONTAINER ...; did you mean " + q(fix) + "?",
                     fix);
            return true;
        }
        return false;
    }

    /// len L n: the name the size is stored under comes first.
    bool checkSwappedLen(std::uint32_t line) {
        std::string_view w1 = a.word(line, 1);
        std::string_view w2 = a.word(line, 2);
        const ScriptName* target = a.name(w1);
        // With no name in word 1 there is nothing the line could overwrite, so it is not
        // suspected.
        if (!target) {
            return false;
        }
        bool madeContainer = target->madeContainer;
        const ScriptName* operand = a.name(w2);
        // Word 2 counts as no container when it is no name, has no kind bits, or is known to hold
        // only numbers.
        bool operandNotContainer =
            !operand || !operand->kinds || (known(operand->kinds) && operand->kinds == kNumber);
        // E.g. len items n, with items made as a container and n unassigned, overwrites items with
        // the size of n; the suggestion is len n items. A number literal in word 2 is left alone.
        if (madeContainer && operandNotContainer && !isNumberWord(w2)) {
            std::string fix =
                std::string(wordSource(line, 2)) + " " + std::string(wordSource(line, 1));
            c.report(Code::M066, line, 1, 2,
                     "len NAME OPERAND stores the size of OPERAND under NAME: this overwrites " +
                         q(w1) + "; did you mean " + q("len " + fix) + "?",
                     fix);
            return true;
        }
        return false;
    }

    /// dict_get d name key: the target comes first.
    bool checkSwappedDictGet(std::uint32_t line) {
        std::string_view w1 = a.word(line, 1);
        std::string_view w2 = a.word(line, 2);
        const ScriptName* target = a.name(w1);
        const ScriptName* dict = a.name(w2);
        // The swap is suspected when word 1 is known to hold only a dictionary and word 2 has
        // neither the kDict nor the kAny bit; e.g. dict_get ages x key, ages a dictionary,
        // suggests dict_get x ages.
        if (target && known(target->kinds) && target->kinds == kDict &&
            !(dict && (dict->kinds & (kDict | kAny)))) {
            std::string fix =
                std::string(wordSource(line, 2)) + " " + std::string(wordSource(line, 1));
            c.report(Code::M066, line, 1, 2,
                     "dict_get NAME DICT KEY: the target name comes first; did you mean " +
                         q("dict_get " + fix) + "?",
                     fix);
            return true;
        }
        return false;
    }

    void checkNames() {
        // Reads at the top level: before the first assignment there, or of a name that only
        // function calls assign (their locals are gone once they return).
        for (std::uint32_t line = 0; line < a.lines; ++line) {
            // Only top-level lines are checked for early reads; reads inside functions are
            // skipped.
            if (a.lineFunction[line] != kNone) {
                continue;
            }
            // checkTopLevelRead runs for each word that forEachRead yields as a read on the line.
            forEachRead(c, line, [&](std::size_t index) { checkTopLevelRead(line, index); });
        }
        // Assigned and never read, beside a similar name that is read.
        NearWords readNear;
        bool any = false;
        // One flag per entry of a.names, indexed by the pointer difference; this pass marks reads
        // on every line, inside functions too.
        std::vector<char> read(a.names.size(), 0);
        for (std::uint32_t line = 0; line < a.lines; ++line) {
            forEachRead(c, line, [&](std::size_t index) {
                if (const ScriptName* n = a.nameAt(line, index)) {
                    read[static_cast<std::size_t>(n - a.names.data())] = 1;
                }
            });
        }
        for (std::uint32_t id = 0; id < a.names.size(); ++id) {
            // Only read names of at least 4 characters enter readNear, matching the length limit
            // on the unread side below.
            if (read[id] && a.names[id].text.size() >= 4) {
                readNear.add(a.names[id].text);
                any = true;
            }
        }
        // With no such read name, no unread name can be near one.
        if (!any) {
            return;
        }
        for (std::uint32_t id = 0; id < a.names.size(); ++id) {
            const ScriptName& n = a.names[id];
            // Candidates are unread names of at least 4 characters that are not parameters and
            // have an assignment to point at.
            if (read[id] || n.param || n.assigned.empty() || n.text.size() < 4) {
                continue;
            }
            std::string_view near = readNear.nearest(n.text);
            // The nearest read name must also pass likelyTypo before anything is reported.
            if (near.empty() || !likelyTypo(n.text, near)) {
                continue;
            }
            // The report sits on the target word of the first assignment; a line where targetIndex
            // finds none is skipped.
            std::uint32_t line = n.assigned.front();
            std::size_t index = targetIndex(line);
            if (index == SIZE_MAX) {
                continue;
            }
            c.report(Code::M063, line, index,
                     q(n.text) + " is assigned but never read, while " + q(near) +
                         " is read; did you mean " + q(near) + "?",
                     std::string(near));
        }
    }

    /// The word that a line stores under, or SIZE_MAX.
    std::size_t targetIndex(std::uint32_t line) const {
        // Scans words 1 to 4 against the statement's form and returns the first with the Target
        // role.
        for (std::size_t i = 1; i < a.words(line) && i <= 4; ++i) {
            if (statementForm(source.statement(line)).role(i) == WordRole::Target) {
                return i;
            }
        }
        // set_at gets word 2, its container, when no word up to 4 has the Target role.
        if (source.statement(line) == Statement::SetAt) {
            return 2;
        }
        return SIZE_MAX;
    }

    void checkTopLevelRead(std::uint32_t line, std::size_t index) {
        // Keys are bare words by habit (dict_set ages ada 36); a name elsewhere is no reason to
        // doubt them.
        Statement st = source.statement(line);
        if ((st == Statement::DictSet && index == 2) || (st == Statement::DictGet && index == 3)) {
            return;
        }
        std::string_view w = a.word(line, index);
        const ScriptName* n = a.nameAt(line, index);
        // Truth words and words that are no name are not reads of a variable.
        if (!n || isTruthWord(w)) {
            return;
        }
        // A name with no top-level assignment is reported (M068) only if a function assigns it or
        // takes it as a parameter; a name assigned nowhere is left out here.
        if (n->firstTopAssign == kNone) {
            if (!n->assigned.empty() || n->param) {
                // The first assigning line for the message, or kNone when the name is only a
                // parameter.
                std::uint32_t where = n->assigned.empty() ? kNone : n->assigned.front();
                c.report(Code::M068, line, index,
                         q(w) + " is assigned only inside functions" +
                             (where == kNone
                                  ? std::string(" (as a parameter)")
                                  : " (line " + std::to_string(lineNumber(where)) + ")") +
                             ", where it is a local of the call and is gone once it returns; here "
                             "it is the text " +
                             q(w) + ". Assign it at the top level first to share it");
            }
            return;
        }
        // Reads after the first top-level assignment pass, as does the target word on that line;
        // e.g. set x = x + 1 as the first assignment reads x in word 3, which goes on to the loop
        // test.
        if (line >= n->firstTopAssign && !(line == n->firstTopAssign && isSelfRead(line, index))) {
            return;
        }
        // A read inside a loop that assigns the name later in its body is fine after one pass.
        std::uint32_t loop = a.outerLoop[line];
        if (loop != kNone) {
            const Block& body = outline.blocks[loop].block;
            // lower_bound needs n->assigned sorted by line: it finds the first assignment at or
            // after body.begin, and one before body.end means the loop body assigns the name
            // somewhere.
            auto it = std::lower_bound(n->assigned.begin(), n->assigned.end(), body.begin);
            if (it != n->assigned.end() && *it < body.end) {
                return;
            }
        }
        c.report(Code::M062, line, index,
                 q(w) + " is read before its first assignment (line " +
                     std::to_string(lineNumber(n->firstTopAssign)) + "), so here it is the text " +
                     q(w));
    }

    /// set x = x + 1 as the first assignment of x reads x before it.
    bool isSelfRead(std::uint32_t line, std::size_t index) const {
        // Any word of the line other than its target counts as a read of the name.
        return index != targetIndex(line);
    }
};

} // namespace

void runContainers(CheckContext& c) {
    // One pass over all lines; each line is checked on its own.
    NameRules rules(c);
    for (std::uint32_t line = 0; line < c.a.lines; ++line) {
        rules.checkContainerStatement(line);
    }
}

void runNames(CheckContext& c) {
    // The name checks need the whole script, so they run once rather than per line.
    NameRules rules(c);
    rules.checkNames();
}

} // namespace marlun
