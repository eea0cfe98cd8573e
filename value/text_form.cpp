// The text form of values: fixed notation for numbers, sizes for containers.
#include "value/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace marlun {

namespace {

// Integers below this magnitude are exact in an int64 and print the same digits as "%f".
constexpr double kIntegerFastLimit = 1e18;

std::string_view sizeText(const char* label, std::size_t size, char* out) {
    std::size_t length = std::char_traits<char>::length(label);
    std::char_traits<char>::copy(out, label, length);
    auto result = std::to_chars(out + length, out + kTextBufferSize - 1, size);
    *result.ptr = ']';
    return {out, static_cast<std::size_t>(result.ptr + 1 - out)};
}

std::string_view numberText(double number, char* out) {
    if (std::abs(number) < kIntegerFastLimit && number == std::trunc(number)) {
        // The common case: an integer prints as its digits, without a formatting pass.
        char* end = out;
        if (std::signbit(number)) {
            *end++ = '-';
        }
        auto magnitude = static_cast<std::uint64_t>(std::abs(number));
        end = std::to_chars(end, out + kTextBufferSize, magnitude).ptr;
        return {out, static_cast<std::size_t>(end - out)};
    }
    // "%f" of any double fits: at most 309 integer digits, a sign, a point and six decimals.
    int written = std::snprintf(out, kTextBufferSize, "%f", number);
    std::string_view text(out, written > 0 ? static_cast<std::size_t>(written) : 0);
    std::size_t last = text.find_last_not_of('0');
    if (last != std::string_view::npos) {
        text = text.substr(0, last + 1);
    }
    if (!text.empty() && text.back() == '.') {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::string formatNumber(double number) {
    int length = std::snprintf(nullptr, 0, "%f", number);
    if (length <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, "%f", number);
    return text;
}

std::string_view textView(const Value& value, TextBuffer& buffer) {
    switch (value.type()) {
    case ValueType::String:
        return value.text();
    case ValueType::Number:
        if (value.isInteger()) {
            char* end =
                std::to_chars(buffer.bytes, buffer.bytes + kTextBufferSize, value.rawInteger()).ptr;
            return {buffer.bytes, static_cast<std::size_t>(end - buffer.bytes)};
        }
        return numberText(value.rawNumber(), buffer.bytes);
    case ValueType::List:
        return sizeText("[List size: ", value.size(), buffer.bytes);
    case ValueType::Dict:
        return sizeText("[Dict size: ", value.size(), buffer.bytes);
    }
    return {};
}

void appendText(std::string& out, const Value& value) {
    if (value.type() == ValueType::String) {
        out += value.text();
        return;
    }
    TextBuffer buffer;
    out += textView(value, buffer);
}

std::string toText(const Value& value) {
    TextBuffer buffer;
    return std::string(textView(value, buffer));
}

std::string_view textView(const Value& value, std::string& scratch) {
    TextBuffer buffer;
    std::string_view text = textView(value, buffer);
    if (value.type() == ValueType::String) {
        return text;
    }
    scratch.assign(text);
    return scratch;
}

} // namespace marlun
