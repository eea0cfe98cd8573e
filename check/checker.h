// The checker: finds the mistakes that the interpreter passes over in silence (skipped lines,
// statements that do nothing, conditions that are always false, blocks that end elsewhere than
// meant), reading the script through the same front end as the interpreter. It never runs it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reader/source.h"

namespace marlun {

enum class Severity { Error, Warning, Note };

/// One finding. Lines and columns count from 1, columns in bytes; endColumn is one past the
/// last byte. A replacement, when there is one, replaces bytes [column, endColumn) of the line.
struct Finding {
    std::uint32_t line;
    std::uint32_t column;
    std::uint32_t endColumn;
    Severity severity;
    std::string code;
    std::string message;
    std::optional<std::string> replacement;
};

/// Codes to report: with `select` non-empty, only those; never those in `ignore`. A code may be
/// given whole (M060) or as a prefix (M06).
struct CheckOptions {
    std::vector<std::string> select;
    std::vector<std::string> ignore;
};

/// Every finding of a script, in line and column order, after the script's own ignore comments
/// (`# marlun-check: ignore M060` at the end of a line for that line, alone on a line before the
/// first statement for the whole file) and the options.
std::vector<Finding> checkScript(const SourceFile& source, const CheckOptions& options = {});

/// What a code means.
struct CodeInfo {
    std::string_view code;
    Severity severity;
    std::string_view summary;
    std::string_view documentation; // its page, Markdown
    std::string_view name;          // a few words joined by '_', such as tab_indent
};

/// Every code, in order.
std::span<const CodeInfo> checkCodes();

/// The entry of one code, or nullptr.
const CodeInfo* findCode(std::string_view code);

/// "error", "warning" or "note".
std::string_view severityName(Severity severity);

/// The codes of a list such as "M001,M002 M010": words separated by commas, spaces or tabs.
std::vector<std::string> splitCodes(std::string_view text);

/// Whether a word of --select, --ignore or an ignore comment names a code: a whole code (M060)
/// or the beginning of at least one (M06).
bool namesCodes(std::string_view code);

/// The code (or beginning of codes) nearest to a word that names none, for "did you mean";
/// empty when none is near.
std::string_view closestCode(std::string_view code);

/// The codes of an ignore comment ("marlun-check: ignore M060 M061 reason"), as the checker
/// reads them; empty when the comment is no ignore comment or lists no code.
std::vector<std::string> ignoreCommentCodes(std::string_view comment);

/// Whether text is well-formed UTF-8 (which JSON text can hold as it is).
bool wellFormedUtf8(std::string_view text);

/// A text of the script as a message shows it: bytes a terminal cannot show (control bytes and
/// bytes that are no well-formed UTF-8) as \xNN, and every word longer than longestWord
/// characters cut there, with "..." after it.
std::string displayText(std::string_view text, std::size_t longestWord = 60);

/// What the checker knows of a script, for navigation and hover.
struct FunctionInfo {
    std::string name;
    std::uint32_t defLine; // program line
    std::vector<std::string> params;
};

struct VariableInfo {
    std::string name;
    std::vector<std::uint32_t> assignedAt; // program lines, file order
    std::string kind; // "number", "text", "list", "dict", "varies" or "unknown"
};

struct ScriptModel {
    std::vector<FunctionInfo> functions;
    std::vector<VariableInfo> variables;
};

ScriptModel modelScript(const SourceFile& source);

} // namespace marlun
