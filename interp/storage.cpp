// The storage analysis of a whole script.
#include "interp/storage.h"

#include <algorithm>

#include "interp/interpreter.h"

namespace marlun {

std::uint32_t ScriptStorage::bodyAt(std::uint32_t defLine) const {
    auto found = std::lower_bound(bodyOf.begin(), bodyOf.end(),
                                  std::pair<std::uint32_t, std::uint32_t>{defLine, 0});
    return found != bodyOf.end() && found->first == defLine ? found->second : UINT32_MAX;
}

ScriptStorage analyseStorage(Interpreter&, const Program&, const BlockStructure&, bool) {
    ScriptStorage result;
    return result;
}

} // namespace marlun
