// Operand resolution of a word that names no variable.
#pragma once

#include <string_view>

#include "value/value.h"

namespace marlun {

/// The value of a word that names no variable (and is no truth word): the number it spells when
/// the whole word converts without a range error, otherwise its own text.
Value literalValue(std::string_view word);

} // namespace marlun
