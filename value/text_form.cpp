// The text form of values: fixed notation for numbers, sizes for containers.
#include "value/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace marlun {

namespace {

// Integers below this magnitude are exact in an int64 and print the same digits as "%f".
constexpr double kIntegerFastLimit = 1e18;

void appendSize(std::string& out, const char* label, std::size_t size) {
    out += label;
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(size));
    out.append(digits, result.ptr);
    out += ']';
}

void appendNumber(std::string& out, double number) {
    if (std::abs(number) < kIntegerFastLimit && number == std::trunc(number)) {
        // The common case: an integer prints as its digits, without a formatting pass.
        if (std::signbit(number)) {
            out += '-';
        }
        char digits[24];
        auto magnitude = static_cast<std::uint64_t>(std::abs(number));
        auto result = std::to_chars(digits, digits + sizeof digits, magnitude);
        out.append(digits, result.ptr);
        return;
    }
    std::size_t start = out.size();
    out += formatNumber(number);
    std::size_t last = out.find_last_not_of('0');
    if (last != std::string::npos && last >= start) {
        out.resize(last + 1);
    }
    if (out.size() > start && out.back() == '.') {
        out.pop_back();
    }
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

void appendText(std::string& out, const Value& value) {
    switch (value.type()) {
    case ValueType::String:
        out += value.text();
        break;
    case ValueType::Number:
        appendNumber(out, value.rawNumber());
        break;
    case ValueType::List:
        appendSize(out, "[List size: ", value.size());
        break;
    case ValueType::Dict:
        appendSize(out, "[Dict size: ", value.size());
        break;
    }
}

std::string toText(const Value& value) {
    if (value.type() == ValueType::String) {
        return value.text();
    }
    std::string text;
    appendText(text, value);
    return text;
}

std::string_view textView(const Value& value, std::string& scratch) {
    if (value.type() == ValueType::String) {
        return value.text();
    }
    scratch.clear();
    appendText(scratch, value);
    return scratch;
}

} // namespace marlun
