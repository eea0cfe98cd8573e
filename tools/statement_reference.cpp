// Prints the statement table in the forms the documentation and the editor files hold, and keeps
// those files in step with it. Every piece it prints is a region of some file: the statement table
// of docs/reference.md, the reference in marlun(1), the keyword and indentation lists of the editor
// grammars.
//
//   statement_reference print REGION          the region's text
//   statement_reference check FILE REGION     exit 1 (and say where) when FILE's region differs
//   statement_reference update FILE REGION    rewrite FILE's region
//   statement_reference covers SCRIPT         exit 1 (and name them) when some statement form
//                                             has no line in SCRIPT (foreach, no statement, aside)
//
// A region sits between two marker lines holding "generated: REGION begin" and "generated:
// REGION end", whatever comment syntax surrounds them. Files without comments (JSON) hold
// key lines instead: each printed line starts with a JSON key, and the file's line with that
// key must equal it apart from its indentation.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "reader/operators.h"
#include "reader/source.h"
#include "reader/statements.h"

namespace marlun {
namespace {

std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > at) {
            words.push_back(text.substr(at, end - at));
        }
        at = end + 1;
    }
    return words;
}

std::string comparisonList() {
    std::string list;
    for (const ComparisonRow& row : kComparisons) {
        list += list.empty() ? "" : " ";
        list += row.token;
    }
    return list;
}

/// What a word in this role is, in a phrase that follows its placeholder.
std::string roleMeaning(WordRole role) {
    switch (role) {
    case WordRole::Unread:
        return "not read (any word)";
    case WordRole::Target:
        return "the variable that receives the result";
    case WordRole::Operand:
        return "a value (a variable, else a number, else the word as text)";
    case WordRole::Container:
        return "a value, changed in the variable that holds it";
    case WordRole::Expression:
        return "this word and every later one, an infix expression";
    case WordRole::Left:
        return "a value, compared with RIGHT";
    case WordRole::Comparison:
        return "one of " + comparisonList() + "; any other word is a false condition";
    case WordRole::Right:
        return "a value";
    case WordRole::FunctionName:
        return "a function name";
    case WordRole::Parameters:
        return "this word and every later one, the parameter names";
    case WordRole::Arguments:
        return "this word and every later one, a value each";
    case WordRole::CallWord:
        return "the word call";
    }
    return {};
}

std::string placeholderName(std::string_view placeholder) {
    std::string name(placeholder);
    std::erase(name, '[');
    std::erase(name, ']');
    if (name.ends_with("...")) {
        name.resize(name.size() - 3);
    }
    return name;
}

/// One described word of a form: its placeholder as written and what it means.
struct FormWord {
    std::string placeholder;
    std::string meaning;
};

std::vector<FormWord> formWords(const StatementForm& row) {
    std::vector<FormWord> words;
    std::vector<std::string_view> placeholders = splitWords(row.form);
    for (std::size_t i = 0; i < placeholders.size(); ++i) {
        std::string name = placeholderName(placeholders[i]);
        if (name.empty()) {
            continue;
        }
        words.push_back({name, roleMeaning(row.role(i + 1))});
    }
    return words;
}

bool hasSibling(const StatementForm& row) {
    return std::count_if(std::begin(kStatementForms), std::end(kStatementForms),
                         [&](const StatementForm& other) { return other.keyword == row.keyword; }) >
           1;
}

/// What a line of this form does when it has fewer words than the form shows.
std::string whenShort(const StatementForm& row) {
    std::vector<std::string_view> placeholders = splitWords(row.form);
    if (row.block == BlockRole::Matching) {
        return "-";
    }
    if (placeholders.empty()) {
        return "needs no word; later words are ignored";
    }
    std::string needed = row.minWords >= 2 && row.minWords - 2u < placeholders.size()
                             ? placeholderName(placeholders[row.minWords - 2])
                             : std::string();
    if (row.minWords <= 1) {
        return "every word may be left out";
    }
    if (hasSibling(row) && row.role(3) == WordRole::CallWord) {
        return "without ARGUMENT, or with a word other than call as word 3, it is the plain form";
    }
    std::string text = "without " + needed + ": ";
    if (row.role(1) == WordRole::Left) {
        text += "a false condition";
        if (row.block == BlockRole::Opens) {
            text += "; the block is still gathered up to its end";
        }
    } else if (row.block == BlockRole::Opens) {
        text += "the block is still gathered up to its end, and nothing else happens";
    } else {
        text += "does nothing";
    }
    for (std::size_t i = 0; i < placeholders.size(); ++i) {
        if (row.role(i + 1) == WordRole::Expression) {
            text += "; without " + placeholderName(placeholders[i]) + ": stores 0";
            break;
        }
    }
    return text;
}

/// The operators that bind tightest, and the others.
struct OperatorLevels {
    std::string tight;
    std::string loose;
};

OperatorLevels operatorLevels() {
    std::string tight;
    std::string loose;
    int top = 0;
    for (const OperatorRow& row : kOperators) {
        top = std::max(top, row.level);
    }
    for (const OperatorRow& row : kOperators) {
        std::string& list = row.level == top ? tight : loose;
        list += list.empty() ? "" : " ";
        list += row.token;
    }
    return {tight, loose};
}

// ---- the regions -------------------------------------------------------------------------------

std::string markdown() {
    std::ostringstream out;
    out << "| Statement | What it does | Words after the keyword | With words missing |\n";
    out << "|---|---|---|---|\n";
    for (const StatementForm& row : kStatementForms) {
        out << "| `" << row.keyword << (row.form.empty() ? "" : " ") << row.form << "` | "
            << row.summary << " | ";
        std::vector<FormWord> words = formWords(row);
        if (words.empty()) {
            out << "-";
        }
        for (std::size_t i = 0; i < words.size(); ++i) {
            out << (i ? "<br>" : "") << '`' << words[i].placeholder << "`: " << words[i].meaning;
        }
        out << " | " << whenShort(row) << " |\n";
    }
    OperatorLevels levels = operatorLevels();
    out << "\nOperators of expressions: `" << levels.tight << "` bind tighter than `"
        << levels.loose << "`; each stands as a word of its own. Comparisons: `" << comparisonList()
        << "`.\n";
    return out.str();
}

/// Text safe in a roff line: backslashes and minus signs escaped, no leading control character.
std::string roffText(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

/// A placeholder in italics, a literal word in bold, brackets and "..." in roman.
std::string roffPlaceholder(std::string_view word) {
    std::size_t begin = word.find_first_not_of("[.");
    std::size_t end = word.find_last_not_of("].");
    if (begin == std::string_view::npos) {
        return "\\&" + roffText(word);
    }
    std::string_view core = word.substr(begin, end + 1 - begin);
    bool placeholder = std::all_of(core.begin(), core.end(),
                                   [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
    return roffText(word.substr(0, begin)) + (placeholder ? "\\fI" : "\\fB") + roffText(core) +
           "\\fR" + roffText(word.substr(end + 1));
}

/// Breaks the text lines of a roff piece before column 80, at spaces outside font escapes.
std::string wrapRoff(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (line.size() > 79 && !line.starts_with('.')) {
            std::size_t cut = line.rfind(' ', 79);
            if (cut == std::string::npos || cut == 0) {
                break;
            }
            out += line.substr(0, cut) + "\n";
            line.erase(0, cut + 1);
        }
        out += line + "\n";
    }
    return out;
}

std::string roff() {
    std::ostringstream out;
    for (const StatementForm& row : kStatementForms) {
        out << ".TP\n.B " << roffText(row.keyword);
        for (std::string_view word : splitWords(row.form)) {
            out << ' ' << roffPlaceholder(word);
        }
        out << "\n" << roffText(row.summary) << ".\n";
        for (const FormWord& word : formWords(row)) {
            out << ".br\n"
                << roffPlaceholder(word.placeholder) << ": " << roffText(word.meaning) << ".\n";
        }
        std::string missing = whenShort(row);
        if (missing != "-") {
            out << ".br\n"
                << roffText(missing.substr(0, 1)) << roffText(missing.substr(1)) << ".\n";
        }
    }
    OperatorLevels levels = operatorLevels();
    out << ".PP\nOperators of expressions: \\fB" << roffText(levels.tight)
        << "\\fR bind tighter than \\fB" << roffText(levels.loose)
        << "\\fR; each stands as a word of its own.\nComparisons: \\fB"
        << roffText(comparisonList()) << "\\fR.\n";
    return wrapRoff(out.str());
}

std::vector<std::string_view> keywordsWhere(const std::function<bool(BlockRole)>& take) {
    std::vector<std::string_view> list;
    for (const StatementForm& row : kStatementForms) {
        if (take(row.block) && std::find(list.begin(), list.end(), row.keyword) == list.end()) {
            list.push_back(row.keyword);
        }
    }
    return list;
}

std::vector<std::string_view> allKeywords() {
    return keywordsWhere([](BlockRole) { return true; });
}
/// Keywords after whose line the next line is indented one level deeper. A foreach body runs as
/// plain lines, so marlun-fmt leaves it at the foreach's own level, and so do the editors.
std::vector<std::string_view> indentOpeners() {
    return keywordsWhere(
        [](BlockRole role) { return role == BlockRole::Opens || role == BlockRole::Splits; });
}
/// Keywords whose own line goes one level back.
std::vector<std::string_view> indentClosers() {
    return keywordsWhere(
        [](BlockRole role) { return role == BlockRole::Splits || role == BlockRole::Closes; });
}

std::string join(const std::vector<std::string_view>& words, std::string_view separator) {
    std::string out;
    for (std::string_view word : words) {
        out += out.empty() ? "" : separator;
        out += word;
    }
    return out;
}

/// A statement form that names a function: the keyword, then the words before the name (a
/// literal word such as call, or empty for any word).
struct FunctionForm {
    std::string_view keyword;
    std::vector<std::string> before;
};

std::vector<FunctionForm> functionForms() {
    std::vector<FunctionForm> forms;
    for (const StatementForm& row : kStatementForms) {
        std::vector<std::string_view> placeholders = splitWords(row.form);
        for (std::size_t i = 1; i <= placeholders.size(); ++i) {
            if (row.role(i) != WordRole::FunctionName) {
                continue;
            }
            FunctionForm form{row.keyword, {}};
            for (std::size_t k = 1; k < i; ++k) {
                form.before.push_back(row.role(k) == WordRole::CallWord
                                          ? std::string(placeholders[k - 1])
                                          : std::string());
            }
            forms.push_back(form);
            break;
        }
    }
    return forms;
}

/// An alternation of tokens for a regular expression, with the characters that need it escaped.
template <typename Rows>
std::string tokenAlternation(const Rows& rows, std::string_view special, std::string_view escape) {
    std::string out;
    for (const auto& row : rows) {
        out += out.empty() ? "" : "|";
        for (char c : row.token) {
            if (special.find(c) != std::string_view::npos) {
                out += escape;
            }
            out += c;
        }
    }
    return out;
}

// Characters that stand for something in a Vim very magic pattern (every punctuation mark) and
// in a TextMate (Oniguruma) one.
constexpr std::string_view kVimSpecial = "!\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~";
constexpr std::string_view kOnigSpecial = "+*?.|()[]{}^$\\";

// Vim: a keyword counts only as the first word, after spaces (a tab makes the line no statement).
// Everything here uses very magic patterns.
std::string vimSyntax() {
    std::string out =
        "syntax match marlunKeyword /\\v^ *\\zs(" + join(allKeywords(), "|") + ")\\ze( |#|$)/\n";
    for (const FunctionForm& form : functionForms()) {
        std::string prefix = "^ *" + std::string(form.keyword);
        for (const std::string& word : form.before) {
            if (!word.empty()) {
                out += "syntax match marlunKeyword /\\v(" + prefix + " +)@<=" + word +
                       "\\ze +[^ #]/\n";
            }
            prefix += " +" + (word.empty() ? std::string("[^ #]+") : word);
        }
        out += "syntax match marlunFunction /\\v(" + prefix + " +)@<=[^ #]+/\n";
    }
    out += "syntax match marlunOperator /\\v(^| )@<=(" +
           tokenAlternation(kOperators, kVimSpecial, "\\") + ")\\ze( |#|$)/\n";
    out += "syntax match marlunComparison /\\v(^| )@<=(" +
           tokenAlternation(kComparisons, kVimSpecial, "\\") + ")\\ze( |#|$)/\n";
    return out;
}

std::string vimIndent() {
    return "let s:openers = '\\v^ *(" + join(indentOpeners(), "|") + ")( |#|$)'\n" +
           "let s:closers = '\\v^ *(" + join(indentClosers(), "|") + ")( |#|$)'\n";
}

// TextMate (JSON): one key line each. In JSON strings a regular expression's backslash is "\\".
std::string textmate() {
    std::string out = "\"statement-keywords\": { \"match\": \"^ *(" + join(allKeywords(), "|") +
                      ")(?=[ #]|$)\", \"name\": \"keyword.control.marlun\" },\n";
    for (const FunctionForm& form : functionForms()) {
        std::string match = "^ *(" + std::string(form.keyword) + ")";
        std::string captures = "\"1\": { \"name\": \"keyword.control.marlun\" }";
        int group = 1;
        for (const std::string& word : form.before) {
            if (word.empty()) {
                match += " +[^ #]+";
            } else {
                match += " +(" + word + ")";
                captures += ", \"" + std::to_string(++group) +
                            "\": { \"name\": \"keyword.control.marlun\" }";
            }
        }
        match += " +([^ #]+)";
        captures +=
            ", \"" + std::to_string(++group) + "\": { \"name\": \"entity.name.function.marlun\" }";
        out += "\"function-name-" + std::string(form.keyword) + "\": { \"match\": \"" + match +
               "\", \"captures\": { " + captures + " } },\n";
    }
    out += "\"operators\": { \"match\": \"(?<![^ ])(" +
           tokenAlternation(kOperators, kOnigSpecial, "\\\\") +
           ")(?=[ #]|$)\", \"name\": \"keyword.operator.arithmetic.marlun\" },\n";
    out += "\"comparisons\": { \"match\": \"(?<![^ ])(" +
           tokenAlternation(kComparisons, kOnigSpecial, "\\\\") +
           ")(?=[ #]|$)\", \"name\": \"keyword.operator.comparison.marlun\" },\n";
    return out;
}

std::string vscodeIndent() {
    return "\"increaseIndentPattern\": \"^ *(" + join(indentOpeners(), "|") + ")(?=[ #]|$)\",\n" +
           "\"decreaseIndentPattern\": \"^ *(" + join(indentClosers(), "|") + ")(?=[ #]|$)\",\n";
}

struct Region {
    std::string_view name;
    std::string (*text)();
    bool keyLines; // JSON: a key line each instead of a marked block
};

const Region kRegions[] = {
    {"markdown", markdown, false},
    {"roff", roff, false},
    {"vim-syntax", vimSyntax, false},
    {"vim-indent", vimIndent, false},
    {"textmate", textmate, true},
    {"vscode-indent", vscodeIndent, true},
    {"keywords", [] { return join(allKeywords(), "\n") + "\n"; }, false},
};

const Region* findRegion(std::string_view name) {
    for (const Region& region : kRegions) {
        if (region.name == name) {
            return &region;
        }
    }
    return nullptr;
}

// ---- files -------------------------------------------------------------------------------------

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string stripIndent(const std::string& line) {
    std::size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : line.substr(first);
}

std::string keyOf(const std::string& line) {
    std::string text = stripIndent(line);
    std::size_t close = text.find('"', 1);
    return text.starts_with('"') && close != std::string::npos ? text.substr(0, close + 1)
                                                               : std::string();
}

/// Brings `lines` in step with the region; returns what differed (empty when nothing did), or
/// throws a message when the file holds no such region.
std::vector<std::string> reconcile(std::vector<std::string>& lines, const Region& region) {
    std::vector<std::string> differences;
    std::vector<std::string> wanted = splitLines(region.text());
    if (region.keyLines) {
        for (const std::string& want : wanted) {
            std::string key = keyOf(want);
            auto found = std::find_if(lines.begin(), lines.end(),
                                      [&](const std::string& line) { return keyOf(line) == key; });
            if (found == lines.end()) {
                throw std::runtime_error("no line with the key " + key);
            }
            std::string have = stripIndent(*found);
            // The last key of an object has no comma after it.
            std::string want2 = want;
            if (!have.ends_with(',') && want2.ends_with(',')) {
                want2.pop_back();
            }
            if (have != want2) {
                differences.push_back("line " + std::to_string(found - lines.begin() + 1) +
                                      ":\n  have: " + have + "\n  want: " + want2);
                *found = found->substr(0, found->size() - have.size()) + want2;
            }
        }
        return differences;
    }
    std::string begin = "generated: " + std::string(region.name) + " begin";
    std::string end = "generated: " + std::string(region.name) + " end";
    auto first = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(begin) != std::string::npos;
    });
    auto last = std::find_if(first, lines.end(), [&](const std::string& line) {
        return line.find(end) != std::string::npos;
    });
    if (first == lines.end() || last == lines.end()) {
        throw std::runtime_error("no lines marking \"" + begin + "\" and \"" + end + "\"");
    }
    std::vector<std::string> have(first + 1, last);
    if (have != wanted) {
        std::size_t at = 0;
        while (at < have.size() && at < wanted.size() && have[at] == wanted[at]) {
            ++at;
        }
        std::size_t line = static_cast<std::size_t>(first - lines.begin()) + 2 + at;
        differences.push_back("from line " + std::to_string(line) +
                              ":\n  have: " + (at < have.size() ? have[at] : "(end of region)") +
                              "\n  want: " + (at < wanted.size() ? wanted[at] : "(end of region)"));
        std::size_t offset = static_cast<std::size_t>(first - lines.begin()) + 1;
        lines.erase(lines.begin() + offset, lines.begin() + offset + have.size());
        lines.insert(lines.begin() + offset, wanted.begin(), wanted.end());
    }
    return differences;
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream whole;
    whole << in.rdbuf();
    return whole.str();
}

int covers(const std::string& path) {
    std::optional<std::string> text = readFile(path);
    if (!text) {
        std::cerr << path << ": cannot be read\n";
        return 2;
    }
    SourceFile source(std::move(*text));
    std::vector<bool> seen(std::size(kStatementForms) + 1, false);
    for (std::uint32_t line = 0; line < source.program().size(); ++line) {
        seen[static_cast<std::size_t>(source.statement(line))] = true;
    }
    int missing = 0;
    for (const StatementForm& row : kStatementForms) {
        if (row.block != BlockRole::Matching && !seen[static_cast<std::size_t>(row.statement)]) {
            std::cerr << path << ": no line of the form " << row.keyword
                      << (row.form.empty() ? "" : " ") << row.form << '\n';
            ++missing;
        }
    }
    return missing == 0 ? 0 : 1;
}

int run(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "covers") {
        return covers(std::string(args[1]));
    }
    bool print = args.size() == 2 && args[0] == "print";
    bool edit = args.size() == 3 && (args[0] == "check" || args[0] == "update");
    const Region* region = print ? findRegion(args[1]) : edit ? findRegion(args[2]) : nullptr;
    if (region == nullptr) {
        std::cerr << "usage: statement_reference print REGION\n"
                     "       statement_reference check|update FILE REGION\n"
                     "       statement_reference covers SCRIPT\n"
                     "regions:";
        for (const Region& r : kRegions) {
            std::cerr << ' ' << r.name;
        }
        std::cerr << '\n';
        return 2;
    }
    if (print) {
        std::cout << region->text();
        return 0;
    }
    std::string path(args[1]);
    std::optional<std::string> text = readFile(path);
    if (!text) {
        std::cerr << path << ": cannot be read\n";
        return 2;
    }
    std::vector<std::string> lines = splitLines(*text);
    std::vector<std::string> differences;
    try {
        differences = reconcile(lines, *region);
    } catch (const std::exception& error) {
        std::cerr << path << ": " << error.what() << '\n';
        return 2;
    }
    if (differences.empty()) {
        return 0;
    }
    if (args[0] == "check") {
        std::cerr << path << ": the " << region->name
                  << " region is not what the statement table gives (regenerate with the "
                     "target update_reference):\n";
        for (const std::string& difference : differences) {
            std::cerr << difference << '\n';
        }
        return 1;
    }
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) {
            out << line << '\n';
        }
        if (!out.flush()) {
            std::cerr << temporary << ": cannot be written\n";
            return 2;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::cerr << path << ": cannot be replaced\n";
        return 2;
    }
    std::cout << "updated " << path << " (" << region->name << ")\n";
    return 0;
}

} // namespace
} // namespace marlun

int main(int argc, char** argv) {
    return marlun::run(argc, argv);
}
