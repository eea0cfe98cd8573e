// The table of codes: severity and one line each; the pages come from check/docs.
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
    Severity severity;
    std::string_view summary;
};

constexpr Severity E = Severity::Error;
constexpr Severity W = Severity::Warning;
constexpr Severity N = Severity::Note;

constexpr CodeRow kRows[] = {
    {"M001", E, "the first word is no keyword: the line is skipped"},
    {"M002", E, "a tab before the statement word: the line is skipped"},
    {"M003", W, "foreach is no statement: its body runs once"},
    {"M004", W, "a tab inside a line joins two words into one"},
    {"M010", E, "var or set without '=' as word 2: the value is not read"},
    {"M011", W, "var or set with '=' but no value: stores 0"},
    {"M012", E, "'+='-style assignment: there is none"},
    {"M013", E, "the call form of set written wrongly"},
    {"M014", E, "input writes no prompt"},
    {"M015", E, "a statement without the words it needs: it does nothing"},
    {"M016", W, "words that the statement never reads"},
    {"M017", E, "parentheses or commas in def or call"},
    {"M018", N, "words after else, end, exit or clear are ignored"},
    {"M020", W, "one word that looks like arithmetic"},
    {"M021", W, "two values without an operator between them: only the last is kept"},
    {"M022", E, "a word that is no operator inside an expression"},
    {"M023", E, "a quoted operator is still an operator"},
    {"M024", W, "'+' joins a text from input with a number instead of adding"},
    {"M025", W, "arithmetic on a text read by input"},
    {"M026", W, "arithmetic on a text: it counts as 0"},
    {"M027", W, "an operator without a value on one side"},
    {"M028", W, "'+' after a text joins two numbers instead of adding them"},
    {"M030", E, "a condition shorter than value, comparison, value: always false"},
    {"M031", E, "a word that is no comparison: the condition is always false"},
    {"M032", W, "words after the condition's right value are not read"},
    {"M033", W, "an order comparison on a text: always false"},
    {"M034", W, "True or False are plain texts, not truth words"},
    {"M035", W, "a list or dictionary compared with a number"},
    {"M040", E, "a block without its end"},
    {"M041", E, "an end that closes no block"},
    {"M042", E, "elif or else outside an if chain"},
    {"M043", E, "'else if' is a plain else"},
    {"M045", W, "lines after return or exit in the same block never run"},
    {"M046", W, "a loop whose condition nothing in the loop can change"},
    {"M050", E, "a call of a function that is defined nowhere"},
    {"M051", E, "a call before the def line of its function has run"},
    {"M052", W, "a call with a different number of arguments than parameters"},
    {"M053", W, "set ... = call of a function that never returns a value"},
    {"M054", W, "return outside a function ends the script"},
    {"M055", W, "a function defined twice"},
    {"M060", W, "a name that is never assigned, close to one that is"},
    {"M061", W, "a container statement on a name that is never assigned"},
    {"M062", W, "a variable read before its first assignment"},
    {"M063", W, "a variable assigned and never read, close to a name that is read"},
    {"M064", W, "a variable named true, false or like a number"},
    {"M065", W, "a container statement on a name that never holds that kind of container"},
    {"M066", W, "operands in the wrong order"},
    {"M067", W, "wait with a word that is no number"},
    {"M068", W, "a top-level read of a name that only functions assign"},
};

std::array<CodeInfo, std::size(kRows)> buildTable() {
    std::array<CodeInfo, std::size(kRows)> table{};
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        table[i] = {kRows[i].code, kRows[i].severity, kRows[i].summary,
                    codeDocumentation(kRows[i].code)};
    }
    return table;
}

} // namespace

std::span<const CodeInfo> checkCodes() {
    static const std::array<CodeInfo, std::size(kRows)> table = buildTable();
    return table;
}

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
    return "note";
}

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
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The length of the well-formed UTF-8 sequence that starts at text[i], or 0.
std::size_t utf8Sequence(std::string_view text, std::size_t i) {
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

bool namesCodes(std::string_view code) {
    return !code.empty() && std::any_of(checkCodes().begin(), checkCodes().end(),
                                        [&](const CodeInfo& info) {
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
        if (wanted.size() < info.code.size()) {
            consider(info.code.substr(0, wanted.size()));
        }
    }
    return bestDistance <= 2 && bestDistance < wanted.size() ? best : std::string_view();
}

std::vector<std::string> ignoreCommentCodes(std::string_view comment) {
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
        if (code.size() < 2 || code[0] != 'M') {
            break; // words after the codes (a reason) end the list
        }
        kept.push_back(std::move(code));
    }
    return kept;
}

std::string displayText(std::string_view text, std::size_t longestWord) {
    std::string shown;
    shown.reserve(std::min(text.size(), std::size_t{4096}));
    std::size_t wordLength = 0;
    bool cut = false;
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
        std::size_t length = byte < 0x20 || byte == 0x7f ? 0 : utf8Sequence(text, i);
        if (length == 0) {
            // A control byte or one that is no part of well-formed UTF-8: shown as \xNN.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            put(escaped, false);
            i += 1;
            continue;
        }
        put(text.substr(i, length), byte == ' ');
        i += length;
    }
    return shown;
}

} // namespace marlun
