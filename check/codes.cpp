// The table of codes, from their one list in codes.h; the pages come from check/docs.
#include <algorithm>
#include <array>
#include <cstdio>

#include "check/checker.h"
#include "check/codes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace marlun {

namespace {

struct CodeRow {
    std::string_view code;
    std::string_view name;
    Severity severity;
    std::string_view summary;
};

// E, W and N are the short severity names used in the third argument of every entry in
// MARLUN_CHECK_CODES, so they must be in scope wherever that list is expanded into rows.
constexpr Severity E = Severity::Error;
constexpr Severity W = Severity::Warning;
constexpr Severity N = Severity::Note;

// Each entry of the list becomes one row, in list order, and that is the same order as the Code
// enum. The # operator turns the bare tokens M001 and not_a_keyword into the strings "M001" and
// "not_a_keyword".
constexpr CodeRow kRows[] = {
#define MARLUN_CHECK_CODE_ROW(code, name, severity, summary) {#code, #name, severity, summary},
    MARLUN_CHECK_CODES(MARLUN_CHECK_CODE_ROW)
#undef MARLUN_CHECK_CODE_ROW
};
// Both counts come from the same list, so this holds unless a row is added by hand. It keeps
// codeInfo's index of a Code within the table.
static_assert(std::size(kRows) == kCodeCount);

// Reorders each row into CodeInfo's field order and adds the code's page, looked up by its code
// string. A code with no page gets an empty documentation view.
std::array<CodeInfo, std::size(kRows)> buildTable() {
    std::array<CodeInfo, std::size(kRows)> table{};
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        table[i] = {kRows[i].code, kRows[i].severity, kRows[i].summary,
                    codeDocumentation(kRows[i].code), kRows[i].name};
    }
    return table;
}

} // namespace

std::span<const CodeInfo> checkCodes() {
    // The table is built once, on the first call, as a function-local static. Every later call
    // returns a view of the same array, so pointers returned by findCode and views returned by
    // closestCode stay valid until the program ends.
    static const std::array<CodeInfo, std::size(kRows)> table = buildTable();
    return table;
}

// Indexes the table by enum value. This works because the enum and the rows come from the same
// list in the same order: Code::M001 is 0, and row 0 is M001.
const CodeInfo& codeInfo(Code code) {
    return checkCodes()[static_cast<std::size_t>(code)];
}

// A linear scan with an exact, case-sensitive match, so "m001" or the prefix "M00" gives nullptr.
// The command line upper-cases what the user types before calling this.
const CodeInfo* findCode(std::string_view code) {
    for (const CodeInfo& info : checkCodes()) {
        if (info.code == code) {
            return &info;
        }
    }
    return nullptr;
}

std::string_view severityName(Severity severity) {
    switch (severity) {
    case Severity::Error:
        return "error";
    case Severity::Warning:
        return "warning";
    case Severity::Note:
        return "note";
    }
    // Reached only by a value outside the three enumerators that was cast into Severity.
    return "note";
}

// A run of separators yields no empty words, so "M001,, M002" gives {"M001", "M002"}, and empty
// text gives an empty vector. Words are neither upper-cased nor checked here.
std::vector<std::string> splitCodes(std::string_view text) {
    std::vector<std::string> codes;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == ',' || c == '\t') {
            if (!current.empty()) {
                codes.push_back(current);
                current.clear();
            }
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        codes.push_back(current);
    }
    return codes;
}

namespace {

// The edit distance of two short words (codes), capped by their lengths.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // This is the Levenshtein distance kept in one row. After pass i, row[j] is the distance
    // between the first i bytes of a and the first j bytes of b. diagonal holds the previous
    // pass's row[j-1] before it is overwritten. For example, "M60" against "M060" gives 1, one
    // insertion.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The length of the well-formed UTF-8 sequence that starts at text[i], or 0.
std::size_t utf8Sequence(std::string_view text, std::size_t i) {
    // Precondition: i < text.size(). Lead bytes 0x80–0xc1 are continuation bytes or overlong
    // two-byte leads, and leads above 0xf4 would go past U+10FFFF, so all of these give 0.
    // Otherwise the length follows from the lead: 0xc3 gives 2, 0xe2 gives 3, 0xf0 gives 4. A
    // sequence cut off by the end of the text also gives 0.
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
        return 1;
    }
    if (byte < 0xc2 || byte > 0xf4) {
        return 0;
    }
    std::size_t length = byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[i + k]);
        bool inRange = (next & 0xc0) == 0x80;
        if (k == 1 && byte == 0xe0) {
            inRange = next >= 0xa0 && next <= 0xbf; // no overlong form
        } else if (k == 1 && byte == 0xed) {
            inRange = next >= 0x80 && next <= 0x9f; // no surrogate
        } else if (k == 1 && byte == 0xf0) {
            // A second byte of 0x90 or more after 0xf0 rules out overlong four-byte forms.
            inRange = next >= 0x90 && next <= 0xbf;
        } else if (k == 1 && byte == 0xf4) {
            inRange = next >= 0x80 && next <= 0x8f; // nothing past U+10FFFF
        }
        if (!inRange) {
            return 0;
        }
    }
    return length;
}

} // namespace

// Empty text counts as well-formed.
bool wellFormedUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8Sequence(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// Compares the word with the first code.size() bytes of each code; substr clamps, so a word longer
// than every code matches none. The match is case-sensitive. "M" alone names codes, because every
// code begins with it.
bool namesCodes(std::string_view code) {
    return !code.empty() &&
           std::any_of(checkCodes().begin(), checkCodes().end(), [&](const CodeInfo& info) {
               return info.code.substr(0, code.size()) == code;
           });
}

std::string_view closestCode(std::string_view code) {
    // Codes are written in capitals and digits: m6O is meant as M60.
    std::string wanted(code.substr(0, 16));
    for (char& c : wanted) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        c = c == 'O' && &c != wanted.data() ? '0' : c == 'I' || c == 'L' ? '1' : c;
    }
    std::string_view best;
    // SIZE_MAX makes the first candidate always win the first comparison.
    std::size_t bestDistance = SIZE_MAX;
    auto consider = [&](std::string_view candidate) {
        std::size_t distance = editDistance(wanted, candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    };
    // Whole codes first, then beginnings as long as the word (a misspelt prefix such as M6 for
    // M06); on a tie the first found stays.
    for (const CodeInfo& info : checkCodes()) {
        consider(info.code);
    }
    for (const CodeInfo& info : checkCodes()) {
        // Only codes longer than the word give a prefix, cut to the word's length.
        if (wanted.size() < info.code.size()) {
            consider(info.code.substr(0, wanted.size()));
        }
    }
    // A match must be within 2 edits and closer than the word's own length. Tracing "m6O": it
    // becomes "M60", M060 is 1 edit away (earlier codes such as M001 are 2), and 1 < 3, so "M060"
    // is returned. A one-byte word never gets a suggestion.
    return bestDistance <= 2 && bestDistance < wanted.size() ? best : std::string_view();
}

std::vector<std::string> ignoreCommentCodes(std::string_view comment) {
    // The marker may stand anywhere in the comment. 13 is the length of "marlun-check:", and only
    // spaces, not tabs, are skipped before "ignore".
    std::size_t at = comment.find("marlun-check:");
    if (at == std::string_view::npos) {
        return {};
    }
    std::string_view rest = comment.substr(at + 13);
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos || rest.substr(start, 6) != "ignore") {
        return {};
    }
    std::vector<std::string> kept;
    for (std::string& code : splitCodes(rest.substr(start + 6))) {
        // The list ends at the first word shorter than two bytes or not starting with a capital M.
        // Words that pass are not checked against the table here. So "ignore M060, M061 reason"
        // gives {"M060", "M061"}, while "ignore M060 Mistake" also keeps "Mistake", which the
        // command line then reports as unknown.
        if (code.size() < 2 || code[0] != 'M') {
            break; // words after the codes (a reason) end the list
        }
        kept.push_back(std::move(code));
    }
    return kept;
}

std::string displayText(std::string_view text, std::size_t longestWord) {
    std::string shown;
    // The reservation is capped at 4096 bytes, so a huge text does not reserve all of its size up
    // front.
    shown.reserve(std::min(text.size(), std::size_t{4096}));
    std::size_t wordLength = 0;
    bool cut = false;
    // Each piece counts as one character: a whole UTF-8 sequence or one \xNN escape. A space
    // resets the count. Once a word has longestWord pieces, the next piece is replaced by "..."
    // once and the rest of the word is dropped. With longestWord 3, "abcdef gh" becomes "abc...
    // gh".
    auto put = [&](std::string_view piece, bool space) {
        if (space) {
            wordLength = 0;
            cut = false;
        } else if (wordLength + 1 > longestWord) {
            if (!cut) {
                shown += "...";
                cut = true;
            }
            return;
        } else {
            ++wordLength;
        }
        shown += piece;
    };
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        // Control bytes, including tab and newline, are escaped even though they are valid ASCII.
        std::size_t length = byte < 0x20 || byte == 0x7f ? 0 : utf8Sequence(text, i);
        if (length == 0) {
            // A control byte or one that is no part of well-formed UTF-8: shown as \xNN.
            char escaped[8];
            // "\x" plus two hex digits is four bytes and a NUL, which fits in 8.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            put(escaped, false);
            i += 1;
            continue;
        }
        // Only an ASCII space ends a word. A tab is escaped and counts as part of the word.
        put(text.substr(i, length), byte == ' ');
        i += length;
    }
    return shown;
}

} // namespace marlun
