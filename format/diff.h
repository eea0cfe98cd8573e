// A unified diff of two texts, made in-process, for marlun-fmt --check where no diff program can
// be counted on (Windows).
#pragma once

#include <string>
#include <string_view>

namespace marlun {

/// The unified diff (3 lines of context) that turns before into after, headed by
/// "--- oldLabel" and "+++ newLabel", in the form of `diff -u --label oldLabel --label newLabel`:
/// hunks "@@ -a,b +c,d @@", lines marked ' ', '-' or '+', and "\ No newline at end of file" after
/// a last line that has none. Empty when the texts are equal. The changes are the fewest the
/// comparison finds; past a few thousand differing lines it settles for one change over the
/// whole differing middle, which is still a correct diff.
std::string unifiedDiff(std::string_view oldLabel, std::string_view newLabel,
                        std::string_view before, std::string_view after);

} // namespace marlun
