// The checker's pages are not compiled into the playground's module: the page loads them from
// explain.json (written by web/build.mjs from check/docs), which keeps the module small.
#include "check/codes.h"

namespace marlun {

std::string_view codeDocumentation(std::string_view) {
    return {};
}

} // namespace marlun
