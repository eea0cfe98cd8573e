// Values: construction, the text form, sizes, independence of copies and integer conversion.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "value/hash.h"
#include "value/value.h"

namespace marlun {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

Value text(std::string_view s) {
    return Value(s);
}

// Items are added one at a time with pushItem; the tests below show each pushed item is kept as it
// was when pushed.
Value listOf(std::initializer_list<Value> items) {
    Value list = Value::emptyList();
    for (const Value& item : items) {
        list.pushItem(item);
    }
    return list;
}

TEST(TextForm, Numbers) {
    volatile double tenth = 0.1; // computed at run time, as a script would
    // The volatile read keeps 0.1 + 0.2 from being folded at compile time; its double is just
    // above 0.3 and still prints as 0.3. The cases show rounding to six decimals with trailing
    // zeros and the point dropped, the sign of zero kept even after rounding, as for -0.0000004,
    // and whole numbers written with every digit of the double's exact value, so 1e23 prints as
    // 99999999999999991611392 and the literal 9007199254740993.0 is already the double
    // 9007199254740992.
    const struct {
        double number;
        std::string text;
    } cases[] = {
        {3, "3"},
        {2.5, "2.5"},
        {0, "0"},
        {-0.0, "-0"},
        {-0.5, "-0.5"},
        {100, "100"},
        {-100, "-100"},
        {tenth + 0.2, "0.3"},
        {2.0 / 3.0, "0.666667"},
        {1234.5678912, "1234.567891"},
        {9.9999996, "10"},
        {-9.9999996, "-10"},
        {0.0000004, "0"},
        {-0.0000004, "-0"},
        {0.000001, "0.000001"},
        {1e20, "100000000000000000000"},
        {1e23, "99999999999999991611392"},
        // Around the point where integers stop fitting a 64-bit integer exactly.
        {123456789012345680.0, "123456789012345680"},
        {1e18, "1000000000000000000"},
        {-1e18, "-1000000000000000000"},
        {9007199254740993.0, "9007199254740992"},
        {kInf, "inf"},
        {-kInf, "-inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(toText(Value(c.number)), c.text);
    }
}

TEST(TextForm, LargeNumbersShowEveryIntegerDigit) {
    // 1e300 prints as a 1 followed by 300 digits, 301 characters; only the first 17 are checked
    // because the rest come from the double's exact value, which is not exactly ten to the 300th.
    std::string text = toText(Value(1e300));
    EXPECT_EQ(text.size(), 301u);
    EXPECT_EQ(text.substr(0, 17), "10000000000000000");
    EXPECT_EQ(text.find('.'), std::string::npos);
    EXPECT_EQ(toText(Value(-1e300)), "-" + text);
}

TEST(TextForm, FormatNumberIsUntrimmedFixedNotation) {
    const struct {
        double number;
        std::string text;
    } cases[] = {
        {3, "3.000000"},
        {-0.0, "-0.000000"},
        {2.0 / 3.0, "0.666667"},
        {9.9999996, "10.000000"},
        {1e23, "99999999999999991611392.000000"},
        {-kInf, "-inf"},
    };
    // Against the toText cases above, the same numbers here keep all six decimals, so the trimming
    // belongs to toText; infinities get no decimals either way.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatNumber(c.number), c.text);
    }
}

TEST(TextForm, NanIsLeftAsFormatted) {
    std::string text = toText(Value(kNan));
    // NaN is not trimmed, and its spelling is left to the formatter, so only the substring "nan"
    // is required.
    EXPECT_EQ(text, formatNumber(kNan));
    EXPECT_NE(text.find("nan"), std::string::npos);
}

TEST(TextForm, StringsAreNeverTrimmed) {
    // The embedded NUL needs the length-taking string constructor, since a plain literal would end
    // at it; number-like and container-like texts must come back unchanged too.
    const std::string cases[] = {
        "2.500", "", "  spaced  ", "0", "-0", "[List size: 1]", std::string("a\0b", 3)};
    for (const std::string& s : cases) {
        SCOPED_TRACE(s);
        EXPECT_EQ(toText(text(s)), s);
    }
}

TEST(TextForm, ContainersShowOnlyTheirSize) {
    // Only the top level is counted: nested holds three items, however deep they go.
    Value nested = listOf({listOf({Value(1.0), Value(2.0)}), Value::emptyDict(), text("x")});
    Value dict = Value::emptyDict();
    dict.mutableEntries().insert_or_assign("b", Value(1.0));
    dict.mutableEntries().insert_or_assign("a", nested);
    EXPECT_EQ(toText(Value::emptyList()), "[List size: 0]");
    EXPECT_EQ(toText(nested), "[List size: 3]");
    EXPECT_EQ(toText(Value::emptyDict()), "[Dict size: 0]");
    EXPECT_EQ(toText(dict), "[Dict size: 2]");
}

TEST(ValueModel, DefaultIsNumberZero) {
    Value value;
    EXPECT_EQ(value.type(), ValueType::Number);
    EXPECT_EQ(value.number(), 0.0);
    // The default zero is +0, which prints "0" where -0 prints "-0".
    EXPECT_FALSE(std::signbit(value.number()));
    EXPECT_EQ(toText(value), "0");
    EXPECT_EQ(Value(std::int32_t{-7}).number(), -7.0);
}

TEST(ValueModel, FieldsOfOtherTagsReadAsEmpty) {
    Value dict = Value::emptyDict();
    dict.mutableEntries().insert_or_assign("k", Value(5.0));
    // Reading a field of another type gives zero or empty rather than failing; 2.5 is expected
    // only from the number.
    const Value values[] = {Value(2.5), text("12"), listOf({Value(3.0)}), dict};
    for (const Value& v : values) {
        SCOPED_TRACE(toText(v));
        ValueType t = v.type();
        EXPECT_EQ(v.number(), t == ValueType::Number ? 2.5 : 0.0);
        EXPECT_EQ(v.text().empty(), t != ValueType::String);
        EXPECT_EQ(v.items().empty(), t != ValueType::List);
        EXPECT_EQ(v.entries().empty(), t != ValueType::Dict);
    }
}

TEST(ValueModel, Sizes) {
    Value dict = Value::emptyDict();
    dict.mutableEntries().insert_or_assign("a", Value(1.0));
    dict.mutableEntries().insert_or_assign("b", Value(2.0));
    dict.mutableEntries().insert_or_assign("a", Value(3.0)); // replaces, does not add
    // Size is 0 for numbers, the byte count for texts, the top-level item count for lists and the
    // number of distinct keys for dicts.
    const struct {
        Value value;
        std::size_t size;
    } cases[] = {
        {Value(42.0), 0},
        {text(""), 0},
        {text("abc"), 3},
        {text("\xc3\xa9\xc3\xa9\xc3\xa9"), 6}, // bytes, not characters
        {Value::emptyList(), 0},
        {listOf({Value(1.0), listOf({Value(1.0), Value(2.0)})}), 2},
        {dict, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toText(c.value));
        EXPECT_EQ(c.value.size(), c.size);
    }
    EXPECT_EQ(dict.entries().at("a").number(), 3.0);
}

TEST(ValueModel, CopiesOfListsAreIndependent) {
    Value original = listOf({Value(1.0), text("x")});
    Value copy = original;
    copy.pushItem(Value(2.0));
    copy.setItem(0, text("changed"));
    // pushItem and setItem on the copy leave the original's two items untouched.
    ASSERT_EQ(original.size(), 2u);
    EXPECT_EQ(original.items()[0].number(), 1.0);
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy.items()[0].text(), "changed");

    // The other direction, through copy assignment over a value of another tag.
    Value assigned = text("old");
    assigned = original;
    original.setItem(1, Value(9.0));
    EXPECT_EQ(assigned.items()[1].text(), "x");
}

TEST(ValueModel, NestedItemsAreCopiedWhole) {
    Value inner = listOf({Value(1.0)});
    Value outer = listOf({inner});
    inner.pushItem(Value(2.0));
    // Changing inner after it was pushed, or replacing an item of a copy of outer, leaves outer's
    // first item at size 1.
    EXPECT_EQ(outer.items()[0].size(), 1u);

    Value outerCopy = outer;
    outerCopy.setItem(0, listOf({}));
    EXPECT_EQ(outer.items()[0].size(), 1u);
}

TEST(ValueModel, AppendingAListToItselfAppendsItsOldContents) {
    Value list = Value::emptyList();
    // Each push adds the list as it was before the push, so no value holds itself: first an empty
    // list, then a one-item list holding that empty list.
    list.pushItem(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.items()[0].type(), ValueType::List);
    EXPECT_EQ(list.items()[0].size(), 0u);
    list.pushItem(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.items()[1].size(), 1u);
    EXPECT_EQ(list.items()[1].items()[0].size(), 0u);
}

TEST(ValueModel, CopiesOfDictsAndTextsAreIndependent) {
    Value dict = Value::emptyDict();
    dict.mutableEntries().insert_or_assign("k", Value(1.0));
    Value dictCopy = dict;
    dictCopy.mutableEntries().insert_or_assign("k", Value(2.0));
    dictCopy.mutableEntries().insert_or_assign("new", Value(3.0));
    EXPECT_EQ(dict.size(), 1u);
    EXPECT_EQ(dict.entries().at("k").number(), 1.0);

    Value word = text("hey");
    Value wordCopy = word;
    wordCopy.mutableText()[0] = '4';
    wordCopy.mutableText() += "!";
    EXPECT_EQ(word.text(), "hey");
    EXPECT_EQ(wordCopy.text(), "4ey!");
}

// Lasting texts are never counted and never change; one too large for their table is an
// ordinary text.
TEST(ValueModel, LastingTextsAreSharedAndStayAsTheyAre) {
    Value lasting = Value::lastingText("head");
    EXPECT_FALSE(lasting.counted());
    Value copy = Value::lastingText("head");
    // Writing through mutableText turns the copy into a counted text of its own first, so the
    // shared "head" stays unchanged for the next lastingText call and for lasting.
    copy.mutableText() += "!";
    EXPECT_TRUE(copy.counted());
    EXPECT_EQ(Value::lastingText("head").text(), "head");
    EXPECT_EQ(lasting.text(), "head");

    // 5 << 20 is 5,242,880 bytes; the value comes back counted and keeps its full size.
    Value large = Value::lastingText(std::string(std::size_t{5} << 20, 'x'));
    EXPECT_TRUE(large.counted());
    EXPECT_EQ(large.size(), std::size_t{5} << 20);
}

TEST(ValueModel, AssignmentReplacesEveryField) {
    Value value = listOf({Value(1.0), Value(2.0)});
    // Assigning a number over a list or a text leaves no old items or text behind, so size and the
    // other accessors read as for a fresh number.
    value = Value(3.0);
    EXPECT_EQ(value.type(), ValueType::Number);
    EXPECT_TRUE(value.items().empty());
    EXPECT_EQ(value.size(), 0u);

    Value other = text("abc");
    other = Value(-1.5);
    EXPECT_EQ(other.type(), ValueType::Number);
    EXPECT_TRUE(other.text().empty());
    EXPECT_EQ(toText(other), "-1.5");
}

// A number may be held as a whole number; it must read back as the very same double, and -0, NaN,
// fractions and anything past 2^53 stay doubles.
TEST(ValueModel, WholeNumbersKeepTheirValue) {
    // 2^53 = 9007199254740992 is whole, but 2^53 + 2 stays a double even though it is integral,
    // and -0.0 stays a double so its sign survives.
    const struct {
        double number;
        bool whole;
    } cases[] = {
        {0.0, true},
        {-0.0, false},
        {42.0, true},
        {-42.0, true},
        {0.5, false},
        {9007199254740992.0, true},
        {-9007199254740992.0, true},
        {9007199254740994.0, false},
        {1e300, false},
        {kInf, false},
        {kNan, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(formatNumber(c.number));
        Value value = Value::ofNumber(c.number);
        EXPECT_EQ(value.type(), ValueType::Number);
        EXPECT_EQ(value.isInteger(), c.whole);
        EXPECT_EQ(std::signbit(value.number()), std::signbit(c.number));
        EXPECT_EQ(toText(value), toText(Value(c.number)));
        // NaN is skipped here because it never compares equal, even to itself.
        if (!std::isnan(c.number)) {
            EXPECT_EQ(value.number(), c.number);
            EXPECT_EQ(toInt32(value), toInt32(c.number));
        }
    }
}

TEST(ValueModel, ToInt32TruncatesTowardZero) {
    // -2147483648.5 truncates to -2147483648, which is in range, while 2147483648.0 is one past
    // INT32_MAX and falls to INT32_MIN as out of range.
    const struct {
        double number;
        std::int32_t expected;
    } cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {1.9, 1},
        {-1.9, -1},
        {-0.5, 0},
        {2147483647.0, INT32_MAX},
        {2147483647.9, INT32_MAX},
        {-2147483648.0, INT32_MIN},
        {-2147483648.5, INT32_MIN},
        {-2147483647.5, -2147483647},
        // Out of range, infinite and NaN all give the most negative 32-bit integer.
        {2147483648.0, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {1e300, INT32_MIN},
        {kInf, INT32_MIN},
        {-kInf, INT32_MIN},
        {kNan, INT32_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(formatNumber(c.number));
        EXPECT_EQ(toInt32(c.number), c.expected);
    }
}

} // namespace
} // namespace marlun

namespace marlun {
namespace {

TEST(Hashing, SipHashMatchesTheReferenceVectors) {
    // The key 00 01 ... 0f and the messages 00 01 ... (n - 1) of the SipHash-2-4 paper and its
    // reference vectors; the keyed text hash uses the same function with fewer rounds.
    std::uint64_t key0 = 0x0706050403020100u;
    std::uint64_t key1 = 0x0f0e0d0c0b0a0908u;
    // The message holds bytes 0 to 14, so its 8-byte prefix is exactly one full block, the whole
    // message ends in a partial block of 7 bytes, and the empty message has no full block at all.
    std::string message;
    for (int i = 0; i < 15; ++i) {
        message += static_cast<char>(i);
    }
    EXPECT_EQ(sipHash({}, key0, key1, 2, 4), 0x726fdb47dd0e0e31u);
    EXPECT_EQ(sipHash(std::string_view(message).substr(0, 8), key0, key1, 2, 4),
              0x93f5f5799a932462u);
    EXPECT_EQ(sipHash(message, key0, key1, 2, 4), 0xa129ca6149be45e5u);
}

} // namespace
} // namespace marlun
