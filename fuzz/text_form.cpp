// Reads the input as up to 32 doubles, 8 bytes each (the last zero-padded), and checks every text
// form of each against "%f" trimmed of its trailing zeros and point; integers take a path of their
// own in the text form, so both paths are compared with the same reference.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "value/value.h"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

std::string printed(double number) {
    int length = std::snprintf(nullptr, 0, "%f", number);
    check(length > 0);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%f", number);
    text.pop_back();
    return text;
}

std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
        text.pop_back();
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kMaxNumbers = 32;
    for (std::size_t offset = 0; (offset < size || offset == 0) && offset < 8 * kMaxNumbers;
         offset += 8) {
        unsigned char bytes[8] = {};
        if (offset < size) {
            std::memcpy(bytes, data + offset, size - offset < 8 ? size - offset : 8);
        }
        double number;
        std::memcpy(&number, bytes, sizeof number);

        std::string raw = printed(number);
        std::string expected = trimmed(raw);
        check(marlun::formatNumber(number) == raw);
        marlun::Value value(number);
        check(marlun::toText(value) == expected);
        // Appending must trim only what it appended, whatever the text before it ends with.
        for (const char* before : {"", "0", "10.", "-"}) {
            std::string out = before;
            marlun::appendText(out, value);
            check(out == before + expected);
        }
        std::string scratch = "stale";
        check(marlun::textView(value, scratch) == expected);
    }
    return 0;
}
