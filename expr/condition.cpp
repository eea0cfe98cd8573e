// Conditions: one comparison of two operands; numbers compare as numbers, anything else by text.
#include "expr/condition.h"

namespace marlun {

bool compareTexts(const Value& left, Compare compare, const Value& right, TextBuffer& leftBuffer,
                  TextBuffer& rightBuffer) {
    if (compare != Compare::Equal && compare != Compare::NotEqual) {
        return false; // texts have no order
    }
    std::string_view l = textView(left, leftBuffer);
    std::string_view r = textView(right, rightBuffer);
    // Most texts compared are short: the length and the first byte settle most cases.
    bool same = l.size() == r.size() && (l.empty() || (l[0] == r[0] && l.substr(1) == r.substr(1)));
    return same == (compare == Compare::Equal);
}

} // namespace marlun
