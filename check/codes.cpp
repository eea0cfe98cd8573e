// The table of codes: severity and one line each; the pages come from check/docs.
#include <array>

#include "check/checker.h"
#include "check/codes.h"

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

} // namespace marlun
