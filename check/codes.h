// The documentation pages of the codes, compiled in from check/docs at build time.
#pragma once

#include <string_view>

namespace marlun {

/// The page of a code (Markdown), or empty when it has none.
std::string_view codeDocumentation(std::string_view code);

} // namespace marlun
