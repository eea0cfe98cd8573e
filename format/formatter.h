// The formatter: one fixed layout for scripts that never changes what a script does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reader/source.h"

namespace marlun {

/// Something the formatter left as it was, and why.
struct FormatNote {
    std::uint32_t line; // from 1
    std::string message;
};

struct FormatResult {
    std::string text;
    std::vector<FormatNote> notes;
};

/// Lays a script out in the one style: 4 spaces per block level as the interpreter nests its
/// lines, one space between words, one space before an end-of-line comment, no trailing spaces,
/// at most one blank line in a row and none at either end. Every word keeps its exact bytes, so
/// every line reads as the same words. Lines whose look would mislead once re-indented (a tab
/// starting the first word) or that hold bytes no word keeps are copied as they are, with a note.
FormatResult formatScript(const SourceFile& source);

} // namespace marlun
