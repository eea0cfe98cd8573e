// Operand resolution: a word that names no variable is a number when it spells one, else a text.
#include "expr/operand.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace marlun {

Value literalValue(std::string_view word) {
    std::string text(word);
    errno = 0;
    char* end = nullptr;
    double number = std::strtod(text.c_str(), &end);
    bool consumedAll = end != text.c_str() && end == text.c_str() + text.size();
    if (consumedAll && errno != ERANGE) {
        return Value::ofNumber(number);
    }
    if (text.size() == 1) {
        // One of the shared one-byte texts, which nobody counts: a one-letter name's own text
        // costs no count wherever a frame copies it.
        return Value::byte(static_cast<unsigned char>(text[0]));
    }
    return Value(std::move(text));
}

} // namespace marlun
