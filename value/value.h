// The one dynamically typed value of the language and its text form.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marlun {

enum class ValueType : std::int32_t { Number = 0, String = 1, List = 2, Dict = 3 };

class Value;

class Entries;

namespace detail {
// Header shared by the heap contents of texts, lists and dictionaries. A Value behaves as if it
// owned its contents outright; internally contents are shared between copies and copied on the
// first write while shared, which no script can observe.
struct Object {
    union {
        std::size_t refs;
        Object* nextDead; // link in the release queue once refs has reached 0
    };
    ValueType kind;
};
struct TextObject : Object {
    std::string text;
};
// Items live in a block grown with realloc: a Value may be moved by copying its bytes, and large
// blocks then grow in place without a second copy alive at the same time.
struct ListObject : Object {
    Value* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
};
struct DictObject;
} // namespace detail

/// Integers of at most this magnitude are exact doubles, and are kept as integers.
inline constexpr std::int64_t kExactIntegerLimit = std::int64_t{1} << 53;

/// Whether number is an integer of magnitude at most 2^53 other than -0, and which.
[[gnu::always_inline]] inline bool exactInteger(double number, std::int64_t& whole) noexcept {
    // Inside the range the conversion is defined and exact, so comparing back tells an integer.
    if (!(number >= -static_cast<double>(kExactIntegerLimit) &&
          number <= static_cast<double>(kExactIntegerLimit))) {
        return false;
    }
    whole = static_cast<std::int64_t>(number);
    // A builtin: std::signbit stayed a call of its own in the statement loop.
    return static_cast<double>(whole) == number && (whole != 0 || !__builtin_signbit(number));
}

/// A Number, String, List or Dict. Copies are independent: changing one never changes another.
/// Fields of other tags read as empty (number() reads 0).
///
/// A Number is held either as a double or, when it is an integer of magnitude at most 2^53 other
/// than -0, as that integer: both hold the same number, and every operation gives the result the
/// double would, so no script can tell them apart. Integers make counting, indexing and
/// remainders cheaper, and travel through memory faster than doubles.
class Value {
  public:
    Value() noexcept : tag(Tag::Integer), whole(0) {}
    Value(double number) noexcept : tag(Tag::Real), num(number) {}
    explicit Value(std::int32_t number) noexcept : tag(Tag::Integer), whole(number) {}
    /// The integer n, which must be exact as a double (|n| <= 2^53).
    static Value integer(std::int64_t n) noexcept {
        Value value;
        value.whole = n;
        return value;
    }
    /// The number, held as an integer when it is one exactly.
    static Value ofNumber(double number) noexcept;
    explicit Value(std::string_view text);
    explicit Value(std::string&& text);
    /// An empty List or an empty Dict.
    static Value emptyList();
    static Value emptyDict();
    /// A one-byte String; these are shared, so making one never allocates.
    static Value byte(unsigned char b) noexcept;
    /// The String text, held like the one-byte ones by an object that lasts as long as the
    /// process and is never counted, one for each distinct text: copying it and letting go of it
    /// cost nothing. For the few texts that compiled code copies on every call.
    static Value lastingText(std::string_view text);

    [[gnu::always_inline]] Value(const Value& other) noexcept : tag(other.tag), raw(other.raw) {
        retain();
    }
    [[gnu::always_inline]] Value(Value&& other) noexcept : tag(other.tag), raw(other.raw) {
        other.tag = Tag::Integer;
    }
    [[gnu::always_inline]] Value& operator=(const Value& other) noexcept {
        other.retain();
        replace(other.tag, other.raw);
        return *this;
    }
    [[gnu::always_inline]] Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            replace(other.tag, other.raw);
            other.tag = Tag::Integer;
        }
        return *this;
    }
    [[gnu::always_inline]] ~Value() { release(); }

    /// Lets go of any contents and becomes the Number 0, with a store only when there were any.
    [[gnu::always_inline]] void reset() noexcept {
        if (onHeap(tag)) {
            release();
            tag = Tag::Integer;
            whole = 0;
        }
    }

    /// Takes over other's contents by copying its bytes, and leaves other as it was: the caller
    /// must then forget other without destroying it.
    [[gnu::always_inline]] void takeBytes(const Value& other) noexcept {
        replace(other.tag, other.raw);
    }
    void swap(Value& other) noexcept {
        std::swap(tag, other.tag);
        std::swap(raw, other.raw);
    }

    [[gnu::always_inline]] ValueType type() const noexcept {
        return static_cast<ValueType>(static_cast<std::uint32_t>(tag) & kKindBits);
    }
    [[gnu::always_inline]] bool isNumber() const noexcept {
        return (static_cast<std::uint32_t>(tag) & kKindBits) == 0;
    }
    /// Whether copies of this raise a count that the last one to go must release.
    [[gnu::always_inline]] bool counted() const noexcept { return onHeap(tag); }
    /// Whether this is a Number held as an integer.
    [[gnu::always_inline]] bool isInteger() const noexcept { return tag == Tag::Integer; }
    /// Whether both are Numbers held as integers, in one test: no two other tags sum to two
    /// Integer tags.
    [[gnu::always_inline]] static bool bothIntegers(const Value& a, const Value& b) noexcept {
        static_assert(static_cast<std::uint32_t>(Tag::Integer) == 4 && kCountedBit == 8);
        return static_cast<std::uint32_t>(a.tag) + static_cast<std::uint32_t>(b.tag) == 8;
    }
    /// The number of a Number; 0 for every other tag.
    [[gnu::always_inline]] double number() const noexcept {
        if (tag == Tag::Integer) {
            return static_cast<double>(whole);
        }
        return tag == Tag::Real ? num : 0.0;
    }
    /// The bytes of a String; empty for every other tag.
    const std::string& text() const noexcept {
        return type() == ValueType::String ? static_cast<detail::TextObject*>(obj)->text
                                           : emptyText();
    }
    /// The items of a List; empty for every other tag.
    std::span<const Value> items() const noexcept {
        if (tag != Tag::List) {
            return {};
        }
        auto* list = static_cast<detail::ListObject*>(obj);
        return {list->data, list->size};
    }
    /// Item `key` of a List when key is a Number held as an integer that indexes one; null
    /// otherwise. The common case of `at` in two tests of tags and two of bounds.
    [[gnu::always_inline]] const Value* itemAt(const Value& key) const noexcept {
        if (tag != Tag::List || key.tag != Tag::Integer) {
            return nullptr;
        }
        auto* list = static_cast<detail::ListObject*>(obj);
        auto index = static_cast<std::uint64_t>(key.whole); // a negative index is past the end
        if (index >= list->size || index > INT32_MAX) {
            return nullptr;
        }
        const Value* item = list->data + index;
        if (item == nullptr) {
            __builtin_unreachable(); // a list with items has them somewhere: no test for null
        }
        return item;
    }
    /// The entries of a Dict; empty for every other tag.
    const Entries& entries() const noexcept;

    /// Item count of a List, entry count of a Dict, byte count of a String, 0 for a Number.
    [[gnu::always_inline]] std::size_t size() const noexcept {
        switch (tag) {
        case Tag::Text:
        case Tag::SharedText:
            return static_cast<detail::TextObject*>(obj)->text.size();
        case Tag::List:
            return static_cast<detail::ListObject*>(obj)->size;
        case Tag::Dict:
            return dictSize();
        case Tag::Real:
        case Tag::Integer:
            break;
        }
        return 0;
    }

    /// Replaces item index of a List whose items no other value shares, where it lies; false,
    /// and nothing changed, when this is no such List or index is past its end.
    [[gnu::always_inline]] bool replaceOwnItem(std::size_t index, Value&& item) noexcept {
        if (tag != Tag::List) {
            return false;
        }
        auto* list = static_cast<detail::ListObject*>(obj);
        if (list->refs != 1 || index >= list->size) {
            return false;
        }
        list->data[index] = std::move(item);
        return true;
    }

    /// Appends item to a List whose items no other value shares and that has room for it, when
    /// item holds no counted contents (a Number or a shared byte); false, and nothing changed,
    /// otherwise.
    [[gnu::always_inline]] bool pushOwnPlainItem(const Value& item) noexcept {
        if (tag != Tag::List || onHeap(item.tag)) {
            return false;
        }
        auto* list = static_cast<detail::ListObject*>(obj);
        if (list->refs != 1 || list->size == list->capacity) {
            return false;
        }
        new (&list->data[list->size++]) Value(item);
        return true;
    }

    // Writable access for a value of the matching tag; unshares the contents first.
    std::string& mutableText();
    Entries& mutableEntries();
    void setItem(std::size_t index, Value item);
    void pushItem(Value item);

    /// Reads the number of a value known to be a Number.
    [[gnu::always_inline]] double rawNumber() const noexcept {
        return tag == Tag::Integer ? static_cast<double>(whole) : num;
    }
    /// Reads the integer of a value known to be a Number held as an integer.
    [[gnu::always_inline]] std::int64_t rawInteger() const noexcept { return whole; }
    /// Replaces the number of a value known to be a Number.
    [[gnu::always_inline]] void replaceNumber(double number) noexcept {
        tag = Tag::Real;
        num = number;
    }
    /// Replaces a Number with the integer n (|n| <= 2^53).
    [[gnu::always_inline]] void replaceInteger(std::int64_t n) noexcept {
        tag = Tag::Integer;
        whole = n;
    }

  private:
    // The low two bits are the ValueType; the Number representations have none set. Text, List
    // and Dict hold counted heap contents and have the counted bit; SharedText holds one of the
    // texts that live as long as the process and are never counted (byte, lastingText), so that
    // threads may share them. One bit test tells whether a value holds a count to change: a range check
    // there takes a register of its own in every copy and release, and costs the call path
    // spills (measured: 4% more instructions on recursive calls).
    static constexpr std::uint32_t kCountedBit = 8;
    enum class Tag : std::uint32_t {
        Real = 0,
        Integer = 4,
        SharedText = 1,
        Text = 1 | kCountedBit,
        List = 2 | kCountedBit,
        Dict = 3 | kCountedBit,
    };
    static constexpr std::uint32_t kKindBits = 3;
    static constexpr bool onHeap(Tag t) noexcept {
        return (static_cast<std::uint32_t>(t) & kCountedBit) != 0; // Text, List or Dict
    }

    static const std::string& emptyText() noexcept;
    std::size_t dictSize() const noexcept;
    // Takes over other contents (already retained) and lets go of the old ones afterwards, so
    // that the old contents may even hold the new ones.
    [[gnu::always_inline]] void replace(Tag newTag, std::uint64_t newRaw) noexcept {
        Tag oldTag = tag;
        detail::Object* old = obj;
        tag = newTag;
        raw = newRaw;
        if (onHeap(oldTag) && --old->refs == 0) {
            destroy(old);
        }
    }
    [[gnu::always_inline]] void retain() const noexcept {
        if (onHeap(tag)) {
            ++obj->refs;
        }
    }
    [[gnu::always_inline]] void release() noexcept {
        if (onHeap(tag) && --obj->refs == 0) {
            destroy(obj);
        }
    }
    static void destroy(detail::Object* object) noexcept;
    detail::Object* unshare();

    Tag tag;
    union {
        double num;
        std::int64_t whole;
        detail::Object* obj;
        std::uint64_t raw;
    };
};

/// Truncates toward zero to a 32-bit signed integer; NaN and values outside the range give the
/// most negative 32-bit integer. Every index, count, remainder operand and pause converts so.
[[gnu::always_inline]] inline std::int32_t toInt32(double number) noexcept {
    // Only a value strictly inside (-2^31 - 1, 2^31) truncates to a 32-bit integer; converting
    // anything else in C++ is undefined, so it never reaches the cast.
    if (number > -2147483649.0 && number < 2147483648.0) {
        return static_cast<std::int32_t>(number);
    }
    return INT32_MIN;
}

/// toInt32 of a Number (of 0 for any other value).
[[gnu::always_inline]] inline std::int32_t toInt32(const Value& value) noexcept {
    if (value.isInteger()) {
        std::int64_t n = value.rawInteger();
        return n >= INT32_MIN && n <= INT32_MAX ? static_cast<std::int32_t>(n) : INT32_MIN;
    }
    return toInt32(value.number());
}

/// The untrimmed "%f" text of a number.
std::string formatNumber(double number);
/// The text form: a String as it is, a Number in fixed notation without superfluous zeros, a List
/// or Dict as its size ("[List size: 3]").
std::string toText(const Value& value);
/// Appends the text form of value to out.
void appendText(std::string& out, const Value& value);
/// Room for the text form of any Number, List or Dict.
inline constexpr std::size_t kTextBufferSize = 400;
struct TextBuffer {
    char bytes[kTextBufferSize];
};
/// The text form of value as a view: a String's own bytes, anything else formatted into buffer.
std::string_view textView(const Value& value, TextBuffer& buffer);
/// The same, formatting into scratch.
std::string_view textView(const Value& value, std::string& scratch);

/// The entries of a dictionary: text keys, each with one value. They are kept in the order they
/// were added, beside an open-addressed index of their positions. No statement walks a dictionary
/// or removes an entry, so neither the order nor removal is ever needed.
class Entries {
  public:
    struct Entry {
        std::string key;
        Value value;
        std::size_t hash;
    };

    std::size_t size() const noexcept { return list.size(); }
    bool empty() const noexcept { return list.empty(); }
    /// The value under key, or null.
    const Value* find(std::string_view key) const noexcept;
    /// The value under key; throws std::out_of_range when there is none.
    const Value& at(std::string_view key) const;
    /// Sets the value under key, adding the entry when it is missing.
    void insert_or_assign(std::string key, Value value);
    /// Every entry, in the order added.
    std::span<Entry> all() noexcept { return list; }
    std::span<const Entry> all() const noexcept { return list; }

  private:
    // The position in `index` holding key's entry, or the empty one where it would go.
    std::size_t probe(std::string_view key, std::size_t hash) const noexcept;
    void grow();

    std::vector<Entry> list;
    std::vector<std::uint32_t> index; // 1 + position in `list`, 0 when free; a power of two long
};

} // namespace marlun
