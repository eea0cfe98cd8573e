// Names, kinds and functions of a script, worked out in a few linear passes.
#include "check/analysis.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "reader/operators.h"

namespace marlun {

// Returns false for an empty word, or one over 4096 bytes, before any copy is made or strtod is
// called.
bool isNumberWord(std::string_view word) {
    // The interpreter's own test: strtod must take every byte, without a range error. Most words
    // fail on their first byte.
    if (word.empty() || word.size() > 4096) {
        return false;
    }
    // Only the first byte is screened here. It lets through the bytes strtod can start a
    // conversion on: digits, a point, a sign, the letters that begin inf and nan, and the blanks
    // strtod skips. So " 5" can still count as a number.
    char c = word[0];
    bool mayStart = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'i' ||
                    c == 'I' || c == 'n' || c == 'N' || c == ' ' || (c >= '\t' && c <= '\r');
    if (!mayStart) {
        return false;
    }
    // strtod needs a NUL-terminated string, and a string_view does not guarantee one, so the word
    // is copied first.
    std::string text(word);
    // Cleared so that an ERANGE seen below comes from this call and not from an earlier one.
    errno = 0;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    // Three tests: something was read, the read stopped exactly at the end, and no range error
    // occurred. "12abc" stops at 'a' and fails; "1e999" overflows, sets ERANGE and fails.
    return end != text.c_str() && end == text.c_str() + text.size() && errno != ERANGE;
}

// ASCII-only folding: bytes outside A to Z, including every byte of a multibyte UTF-8 character,
// are kept unchanged.
std::string lowerCase(std::string_view word) {
    std::string lower(word);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// The length gap is a lower bound on the distance, so a gap over limit cannot be within it. Words
// over 64 bytes are always reported as limit + 1, whatever their content.
std::size_t editDistance(std::string_view a, std::string_view b, std::size_t limit) {
    std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (gap > limit || a.size() > 64 || b.size() > 64) {
        return limit + 1;
    }
    // Optimal string alignment over three rows.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    // Row 0 holds the cost of building the first j bytes of b from nothing: j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Column 0 holds the cost of deleting the first i bytes of a.
        current[0] = i;
        std::size_t rowBest = current[0];
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The cheapest of deletion, insertion, and substitution (free when the bytes match).
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // An adjacent swap reads the row two back. For "ab" against "ba" at i = 2, j = 2,
            // before[0] is 0, so the cell becomes 1 rather than 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
            rowBest = std::min(rowBest, current[j]);
        }
        // No cell in a later row can fall below this row's minimum. So once the whole row is over
        // limit, the answer is already known to be limit + 1.
        if (rowBest > limit) {
            return limit + 1;
        }
        // Rotates the rows: the old current row becomes previous, and its storage is fully
        // rewritten on the next pass. before is only read when i > 1, so its starting zeros are
        // never used.
        before.swap(previous);
        previous.swap(current);
    }
    // Clamped so that a distance over limit on the last row still reads as limit + 1. An empty a
    // skips the loop and yields the length of b here.
    return std::min(previous[b.size()], limit + 1);
}

namespace {

// Hashes of a word with each one of its bytes left out, and of the word itself.
template <class OnHash> void deletionHashes(std::string_view word, OnHash&& onHash) {
    // One scratch buffer is reused across all deletions instead of building a new string per byte.
    std::string scratch;
    std::hash<std::string_view> hash;
    // The whole word's hash lets a word match another that is one byte shorter. Besides it, a word
    // of length n gives n deletion hashes.
    onHash(hash(word));
    for (std::size_t i = 0; i < word.size(); ++i) {
        scratch.assign(word.substr(0, i));
        scratch.append(word.substr(i + 1));
        onHash(hash(scratch));
    }
}

} // namespace

void NearWords::add(std::string_view word) {
    if (word.size() > kLongest) {
        return;
    }
    // The id is the word's position in words. Only the view is stored, so the text it points to
    // must outlive this object.
    auto id = static_cast<std::uint32_t>(words.size());
    words.push_back(word);
    Bucket& bucket = buckets[word.size()];
    // Two words one edit apart always share one of these hashes. A substitution or an adjacent
    // swap gives both the same deletion, and an insertion makes the shorter word equal a deletion
    // of the longer. Hashes are cut to 32 bits, so collisions can occur; nearest checks every
    // candidate with editDistance, so a collision costs only time.
    deletionHashes(word, [&](std::size_t h) {
        bucket.index.push_back({static_cast<std::uint32_t>(h), id});
    });
    // The lower-case hash serves the letter-case-only search, which stays within one length.
    bucket.folded.push_back(
        {static_cast<std::uint32_t>(std::hash<std::string>{}(lowerCase(word))), id});
    // Sorting is left to nearest, so many adds cost one sort per bucket.
    bucket.sorted = false;
}

std::string_view NearWords::nearest(std::string_view query) {
    // Words over kLongest were never indexed, so a query that long finds nothing.
    if (query.size() > kLongest) {
        return {};
    }
    // One edit changes the length by at most one: only those buckets are sorted and searched.
    std::size_t low = query.size() == 0 ? 0 : query.size() - 1;
    // Keeps the buckets index within the array. A query of 32 bytes searches lengths 31 and 32; an
    // empty query searches 0 and 1.
    std::size_t high = std::min(query.size() + 1, kLongest);
    for (std::size_t length = low; length <= high; ++length) {
        Bucket& bucket = buckets[length];
        if (!bucket.sorted) {
            std::sort(bucket.index.begin(), bucket.index.end());
            std::sort(bucket.folded.begin(), bucket.folded.end());
            bucket.sorted = true;
        }
    }
    std::string lower = lowerCase(query);
    std::string_view best;
    auto consider = [&](std::string_view candidate, bool caseOnly) {
        // The query itself is skipped. Among several matches the byte-wise smallest wins, so the
        // result does not depend on hash order.
        if (candidate == query || (!best.empty() && candidate >= best)) {
            return;
        }
        // Case-only candidates must fold to the same text; the others must be at most one edit
        // away.
        if (caseOnly ? lowerCase(candidate) == lower : editDistance(query, candidate, 1) <= 1) {
            best = candidate;
        }
    };
    // Entries sort by hash, then by word id. Starting from id 0, lower_bound lands on the first
    // entry with this hash, and the loop walks the run of equal hashes.
    auto each = [&](const std::vector<Entry>& entries, std::size_t h, bool caseOnly) {
        auto key = static_cast<std::uint32_t>(h);
        auto it = std::lower_bound(entries.begin(), entries.end(), Entry{key, 0});
        for (; it != entries.end() && it->hash == key; ++it) {
            consider(words[it->word], caseOnly);
        }
    };
    // Runs first, on the same-length bucket only, because a difference in letter case alone never
    // changes the length.
    each(buckets[query.size()].folded, std::hash<std::string>{}(lower), true);
    if (!best.empty()) {
        return best; // a word that differs only in letter case comes first
    }
    // For "colour" (6 bytes), the query with its 'u' left out hashes the same as the whole word
    // "color" in bucket 5. The search tries every hash of the query in all the buckets from low to
    // high.
    deletionHashes(query, [&](std::size_t h) {
        for (std::size_t length = low; length <= high; ++length) {
            each(buckets[length].index, h, false);
        }
    });
    return best;
}

// The word's byte span is taken from the raw source line, found through sourceIndex. The word
// counts as quoted if a double quote appears anywhere in that span.
bool ScriptAnalysis::quoted(std::uint32_t line, std::size_t index) const {
    WordSpan span = source.span(line, index);
    std::string_view text = source.line(source.sourceIndex(line)).text;
    return text.substr(span.begin, span.end - span.begin).find('"') != std::string_view::npos;
}

// Truth words are numbers even when a name of that text is assigned. Next comes an assigned name's
// kinds, which may be 0 before inference. Any other word is a number if strtod takes it whole,
// else text: "3.5" gives kNumber, "hello" gives kText.
std::uint8_t ScriptAnalysis::operandKinds(std::string_view word) const {
    if (isTruthWord(word)) {
        return kNumber;
    }
    if (const ScriptName* n = name(word)) {
        return n->kinds;
    }
    return isNumberWord(word) ? kNumber : kText;
}

// Same order of tests as operandKinds, but the name comes from wordName, filled once in the
// constructor, instead of a hash lookup.
std::uint8_t ScriptAnalysis::kindsAt(std::uint32_t line, std::size_t index) const {
    std::string_view w = word(line, index);
    if (isTruthWord(w)) {
        return kNumber;
    }
    if (const ScriptName* n = nameAt(line, index)) {
        return n->kinds;
    }
    return isNumberWord(w) ? kNumber : kText;
}

std::uint8_t combineKinds(std::string_view op, std::uint8_t left, std::uint8_t right) {
    constexpr std::uint8_t all = kNumber | kText | kList | kDict;
    // kAny widens to every value kind. The mask then drops kInput, so an operator's result never
    // carries the input mark.
    if (left & kAny) {
        left = all;
    }
    if (right & kAny) {
        right = all;
    }
    left &= all;
    right &= all;
    // A 0 operand is a name whose kinds are not settled yet. Returning 0 leaves it unsettled, and
    // inferKinds may revisit it.
    if (left == 0 || right == 0) {
        return 0; // not known yet
    }
    std::optional<Operator> found = findOperator(op);
    // A word findOperator does not know is treated as giving a number.
    if (!found) {
        return kNumber;
    }
    switch (*found) {
    case Operator::Add: {
        std::uint8_t result = 0;
        // Text on either side may give text. A number only results if both sides may be something
        // other than text: kNumber|kText plus kNumber gives kText|kNumber.
        if ((left & kText) || (right & kText)) {
            result |= kText;
        }
        if ((left & ~kText) && (right & ~kText)) {
            result |= kNumber;
        }
        return result;
    }
    case Operator::Multiply: {
        std::uint8_t result = 0;
        // Text results only for text on the left and a number on the right. Text times text: left
        // & ~kText is 0, but right & ~kNumber is kText, so the result is kNumber alone.
        if ((left & kText) && (right & kNumber)) {
            result |= kText;
        }
        if ((left & ~kText) || (right & ~kNumber)) {
            result |= kNumber;
        }
        return result;
    }
    case Operator::Subtract:
    case Operator::Divide:
    case Operator::Remainder:
        return kNumber;
    }
    // Reached only by an Operator value outside the cases above.
    return kNumber;
}

std::uint8_t expressionKinds(const ScriptAnalysis& analysis, std::uint32_t line,
                             std::size_t start) {
    std::size_t count = analysis.words(line);
    // An expression with no words is the missing value, the number 0.
    if (start >= count) {
        return kNumber;
    }
    // The interpreter's two-stack walk, over kinds; a missing value is the number 0.
    std::vector<std::uint8_t> values;
    std::vector<std::string_view> ops;
    // Pops the right operand first, then the left. Either one, if missing, counts as a number.
    auto reduce = [&] {
        std::uint8_t right = kNumber;
        std::uint8_t left = kNumber;
        if (!values.empty()) {
            right = values.back();
            values.pop_back();
        }
        if (!values.empty()) {
            left = values.back();
            values.pop_back();
        }
        values.push_back(combineKinds(ops.back(), left, right));
        ops.pop_back();
    };
    for (std::size_t i = start; i < count; ++i) {
        std::string_view w = analysis.word(line, i);
        if (int level = operatorLevel(w); level > 0) {
            // An operator of equal or higher level already on the stack is applied first, so
            // operators of one level group from the left.
            while (!ops.empty() && operatorLevel(ops.back()) >= level) {
                reduce();
            }
            ops.push_back(w);
        } else {
            values.push_back(analysis.kindsAt(line, i));
        }
    }
    while (!ops.empty()) {
        reduce();
    }
    // Several values with no operator between them leave the last one on top, so "x y" gives the
    // kinds of y.
    return values.empty() ? std::uint8_t{kNumber} : values.back();
}

std::uint32_t ScriptAnalysis::intern(std::string_view text) {
    // Only inserts when the text is new. The id offered is the current size of names, so it
    // indexes the entry pushed below. Both the key and the text are views into the source.
    auto [it, added] = nameIds.try_emplace(text, static_cast<std::uint32_t>(names.size()));
    if (added) {
        names.emplace_back();
        names.back().text = text;
    }
    return it->second;
}

std::uint32_t ScriptAnalysis::assign(std::uint32_t line, std::string_view text,
                                     std::uint8_t kinds) {
    std::uint32_t id = intern(text);
    ScriptName& n = names[id];
    // Dedupes only against the last entry. The constructor calls this in line order, so assigned
    // stays sorted without repeats.
    if (n.assigned.empty() || n.assigned.back() != line) {
        n.assigned.push_back(line);
    }
    n.kinds |= kinds;
    // Set only when a single call stores exactly kList or exactly kDict, not a mix.
    n.madeContainer = n.madeContainer || kinds == kList || kinds == kDict;
    // Needs lineFunction filled first, which the constructor does before its store pass. Since
    // kNone is UINT32_MAX, the min keeps the earliest top-level line.
    if (lineFunction[line] == kNone) {
        n.firstTopAssign = std::min(n.firstTopAssign, line);
    } else {
        n.assignedInFunction = true;
    }
    return id;
}

ScriptAnalysis::ScriptAnalysis(const SourceFile& file)
    : source(file), outline(file.outline()),
      lines(static_cast<std::uint32_t>(file.program().size())) {
    // Which function body and which outermost loop hold each line. Parents come before their
    // children in the outline, so one forward pass over the blocks settles every block.
    std::vector<std::uint32_t> blockFunction(outline.blocks.size(), kNone);
    std::vector<std::uint32_t> blockLoop(outline.blocks.size(), kNone);
    for (std::uint32_t b = 0; b < outline.blocks.size(); ++b) {
        const OutlineBlock& block = outline.blocks[b];
        std::uint32_t parentFunction =
            block.parent == kTopLevel ? kNone : blockFunction[block.parent];
        std::uint32_t parentLoop = block.parent == kTopLevel ? kNone : blockLoop[block.parent];
        // A def block is its own function; any other block takes its parent's.
        blockFunction[b] = block.kind == Statement::Def ? b : parentFunction;
        // An inherited loop always wins, so the outermost while is kept, even across a def nested
        // inside it.
        blockLoop[b] = parentLoop != kNone              ? parentLoop
                       : block.kind == Statement::While ? b
                                                        : kNone;
    }
    // Prefix sums of word counts, with one extra slot holding the total. Counts 2, 0, 3 give 0, 2,
    // 2, 5.
    lineStart.resize(lines + 1);
    for (std::uint32_t line = 0; line < lines; ++line) {
        lineStart[line + 1] = lineStart[line] + static_cast<std::uint32_t>(words(line));
    }
    lineFunction.assign(lines, kNone);
    outerLoop.assign(lines, kNone);
    for (std::uint32_t line = 0; line < lines; ++line) {
        std::uint32_t b = outline.lineBlock[line];
        // Lines at the top level keep kNone for both.
        if (b != kTopLevel) {
            lineFunction[line] = blockFunction[b];
            outerLoop[line] = blockLoop[b];
        }
    }

    // Every name a line stores under, with the kinds it may store.
    for (std::uint32_t line = 0; line < lines; ++line) {
        std::size_t count = words(line);
        // Yields an empty view past the last word, so a short line never reads out of range.
        auto at = [&](std::size_t i) { return i < count ? word(line, i) : std::string_view{}; };
        switch (source.statement(line)) {
        case Statement::Var:
        case Statement::Set:
            if (count >= 2) {
                // "set x = a + b": four or more words means an expression from word 3. Its kinds
                // start at 0 and inferKinds settles them. Two or three words store a number, in
                // line with a missing value counting as 0.
                if (count >= 4) {
                    expressionAssigns.push_back({line, assign(line, at(1), 0), 3});
                } else {
                    assign(line, at(1), kNumber);
                }
            }
            break;
        case Statement::SetCall:
        case Statement::DictGet:
            if (count >= 4) {
                // A call's result or a dictionary item can be anything.
                assign(line, at(1), kAny);
            }
            break;
        case Statement::Len:
            if (count >= 3) {
                assign(line, at(1), kNumber);
            }
            break;
        case Statement::List:
            if (count >= 2) {
                assign(line, at(1), kList);
            }
            break;
        case Statement::Dict:
            if (count >= 2) {
                assign(line, at(1), kDict);
            }
            break;
        case Statement::Input:
            if (count >= 2) {
                // Input gives text, marked so later copies can be traced to it.
                assign(line, at(1), kText | kInput);
            }
            break;
        case Statement::At:
            if (count >= 4) {
                assign(line, at(3), kAny);
            }
            break;
        case Statement::SetAt:
            if (count >= 4) {
                // Changes a list or a text in place; on a name that holds nothing, makes a text.
                assign(line, at(2), 0);
            }
            break;
        case Statement::Def:
            // Parameters are interned and widened to kAny but not added to assigned. Their def
            // lines are not assignments here.
            for (std::size_t i = 2; i < count; ++i) {
                ScriptName& n = names[intern(at(i))];
                n.param = true;
                n.kinds |= kAny;
            }
            if (count >= 2) {
                ScriptFunction function{
                    line, outline.opened[line], {}, false, outline.lineBlock[line] == kTopLevel};
                for (std::size_t i = 2; i < count; ++i) {
                    function.params.push_back(at(i));
                }
                functions[at(1)].push_back(std::move(function));
            }
            break;
        default:
            break;
        }
    }
    // push and dict_set change their container in place: lines that touch it.
    for (std::uint32_t line = 0; line < lines; ++line) {
        Statement st = source.statement(line);
        if ((st == Statement::Push || st == Statement::DictSet) && words(line) >= 2) {
            auto it = nameIds.find(word(line, 1));
            if (it != nameIds.end()) {
                names[it->second].changed.push_back(line);
            }
        }
    }
    // Names that set_at alone stores are texts.
    for (ScriptName& n : names) {
        // Runs before inferKinds. A name stored both by set_at and by an expression keeps 0 here
        // and gets its kinds there.
        if (n.kinds == 0 && !n.assigned.empty()) {
            bool onlySetAt =
                std::all_of(n.assigned.begin(), n.assigned.end(), [&](std::uint32_t l) {
                    return source.statement(l) == Statement::SetAt;
                });
            if (onlySetAt) {
                n.kinds = kText;
            }
        }
    }
    // Returns mark the function whose body holds them.
    for (std::uint32_t line = 0; line < lines; ++line) {
        if (source.statement(line) == Statement::Return && lineFunction[line] != kNone) {
            const OutlineBlock& block = outline.blocks[lineFunction[line]];
            // The function is found by its def's opener line. Matching on line picks the right def
            // among several of one name.
            std::string_view fname =
                words(block.block.opener) >= 2 ? word(block.block.opener, 1) : std::string_view{};
            auto it = functions.find(fname);
            if (it != functions.end()) {
                for (ScriptFunction& f : it->second) {
                    if (f.line == block.block.opener) {
                        f.returns = true;
                    }
                }
            }
        }
    }
    // Built after all interning, so every id is final. Any word in any position whose text equals
    // a name is tagged, and nameAt and kindsAt depend on it.
    wordName.assign(lineStart[lines], kNone);
    for (std::uint32_t line = 0; line < lines; ++line) {
        std::size_t count = words(line);
        for (std::size_t i = 0; i < count; ++i) {
            auto it = nameIds.find(word(line, i));
            if (it != nameIds.end()) {
                wordName[lineStart[line] + i] = it->second;
            }
        }
    }
    // Last, because it reads wordName and the users lists that rest on it.
    inferKinds();
}

void ScriptAnalysis::inferKinds() {
    // Expression assignments depend on the kinds of the names they read; a worklist settles them.
    // Kinds only grow, by at most six bits per name, so each assignment is looked at a bounded
    // number of times.
    for (std::uint32_t a = 0; a < expressionAssigns.size(); ++a) {
        const ExpressionAssign& e = expressionAssigns[a];
        std::size_t count = words(e.line);
        for (std::size_t i = e.start; i < count; ++i) {
            std::uint32_t id = wordName[lineStart[e.line] + i];
            if (id != kNone && !isTruthWord(word(e.line, i))) {
                std::vector<std::uint32_t>& users = names[id].users;
                if (users.empty() || users.back() != a) {
                    users.push_back(a);
                }
            }
        }
    }
    // Filled in reverse so that popping from the back handles assignments in file order. Every
    // entry starts queued.
    std::vector<std::uint32_t> work(expressionAssigns.size());
    std::vector<char> queued(expressionAssigns.size(), 1);
    for (std::uint32_t a = 0; a < work.size(); ++a) {
        work[a] = static_cast<std::uint32_t>(work.size()) - 1 - a;
    }
    while (!work.empty()) {
        std::uint32_t a = work.back();
        work.pop_back();
        // Cleared before evaluating, so "set x = x + 1" can requeue itself if it grows x.
        queued[a] = 0;
        const ExpressionAssign& e = expressionAssigns[a];
        std::uint8_t kinds = expressionKinds(*this, e.line, e.start);
        // A single word copies its value, input mark included; an operator's result is fresh.
        ScriptName& target = names[e.name];
        std::uint8_t grown = target.kinds | kinds;
        // Dependents are requeued only when a bit is actually added. Kinds never shrink, so the
        // loop ends.
        if (grown != target.kinds) {
            target.kinds = grown;
            for (std::uint32_t user : target.users) {
                if (!queued[user]) {
                    queued[user] = 1;
                    work.push_back(user);
                }
            }
        }
    }
}

} // namespace marlun
