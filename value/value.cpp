// Value storage: shared contents, copy on first write, and release without recursion.
#include "value/value.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "value/hash.h"

namespace marlun {
namespace detail {

// The shared header plus the key-value entries; destroy and unshare reach it through Object
// pointers whose kind is Dict.
struct DictObject : Object {
    Entries entries;
};

} // namespace detail

using detail::DictObject;
using detail::ListObject;
using detail::Object;
using detail::TextObject;

namespace {

const std::string kEmptyText;
// Cap on all lasting texts together, 4 MiB, counting each text's bytes plus its object.
constexpr std::size_t kLastingTextBytes = std::size_t{4} << 20;
// Returned by entries() for values that are not dictionaries, so callers can read without checking
// the tag.
const Entries kEmptyEntries;

// Starts at one reference, owned by the Value that stores the pointer.
TextObject* newText(std::string&& text) {
    auto* object = new TextObject;
    object->refs = 1;
    object->kind = ValueType::String;
    object->text = std::move(text);
    return object;
}

// realloc moves held Values byte for byte without running constructors; on failure this throws and
// the list's data and capacity stay as they were.
void reserveItems(ListObject* list, std::size_t capacity) {
    void* block = std::realloc(static_cast<void*>(list->data), capacity * sizeof(Value));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    list->data = static_cast<Value*>(block);
    list->capacity = capacity;
}

// Copies each item with Value's copy constructor into a block of exactly items.size() slots.
ListObject* newList(std::span<const Value> items) {
    auto* list = new ListObject;
    list->refs = 1;
    list->kind = ValueType::List;
    if (!items.empty()) {
        try {
            reserveItems(list, items.size());
        } catch (...) {
            delete list;
            throw;
        }
        for (const Value& item : items) {
            new (&list->data[list->size++]) Value(item);
        }
    }
    return list;
}

} // namespace

Value::Value(std::string_view text) : Value(std::string(text)) {}

Value::Value(std::string&& text) : tag(Tag::Text), obj(newText(std::move(text))) {}

// Numbers that exactInteger accepts are stored as integers, all others as doubles.
Value Value::ofNumber(double number) noexcept {
    std::int64_t whole = 0;
    return exactInteger(number, whole) ? integer(whole) : Value(number);
}

Value Value::emptyList() {
    Value value;
    value.obj = newList({});
    value.tag = Tag::List;
    return value;
}

Value Value::emptyDict() {
    Value value;
    auto* dict = new DictObject;
    dict->refs = 1;
    dict->kind = ValueType::Dict;
    value.obj = dict;
    value.tag = Tag::Dict;
    return value;
}

Value Value::byte(unsigned char b) noexcept {
    // One object per byte value for the whole process, never counted. A one-byte std::string
    // holds its byte inline, so building them allocates nothing.
    static TextObject* const table = [] {
        static TextObject objects[256];
        for (int i = 0; i < 256; ++i) {
            objects[i].refs = 1;
            objects[i].kind = ValueType::String;
            objects[i].text.assign(1, static_cast<char>(i));
        }
        return objects;
    }();
    Value value;
    // SharedText marks objects whose count is never changed; unshare copies them before any write.
    value.tag = Tag::SharedText;
    value.obj = &table[b];
    return value;
}

Value Value::lastingText(std::string_view text) {
    // Never freed, like the bytes: a value made from one may outlive every interpreter.
    struct Table {
        std::mutex mutex;
        std::unordered_map<std::string_view, TextObject*> objects; // keys view their own texts
        std::size_t bytes = 0;
    };
    static Table* const table = new Table;
    std::lock_guard<std::mutex> lock(table->mutex);
    auto found = table->objects.find(text);
    if (found == table->objects.end()) {
        // Bounded, as the texts come from scripts: past the bound, an ordinary counted text.
        std::size_t cost = text.size() + sizeof(TextObject);
        // Written as a subtraction so bytes + cost cannot overflow; bytes never exceeds the cap,
        // as it only grows when cost fits. With 100 bytes left, a text costing 200 becomes an
        // ordinary counted text.
        if (cost > kLastingTextBytes - table->bytes) {
            return Value(text);
        }
        auto object = std::make_unique<TextObject>();
        object->refs = 1;
        object->kind = ValueType::String;
        object->text.assign(text);
        // The key views the object's own text: the object never moves.
        found = table->objects.emplace(object->text, object.get()).first;
        // Released only after emplace succeeded, so a throwing emplace still frees the object.
        object.release(); // the table holds it from here on
        table->bytes += cost;
    }
    Value value;
    value.tag = Tag::SharedText;
    value.obj = found->second;
    return value;
}

const std::string& Value::emptyText() noexcept {
    return kEmptyText;
}

// Only valid when the value holds a dictionary: obj is cast without checking the tag.
std::size_t Value::dictSize() const noexcept {
    return static_cast<DictObject*>(obj)->entries.size();
}

const Entries& Value::entries() const noexcept {
    return tag == Tag::Dict ? static_cast<DictObject*>(obj)->entries : kEmptyEntries;
}

// Makes obj exclusively owned before a write and returns it. Shared texts are never counted, so
// they are copied without touching their count; an object with one reference is already exclusive;
// otherwise a fresh copy replaces it. Numbers have no object and yield null.
Object* Value::unshare() {
    if (tag == Tag::SharedText) {
        obj = newText(std::string(static_cast<TextObject*>(obj)->text));
        tag = Tag::Text;
        return obj;
    }
    if (obj->refs == 1) {
        return obj;
    }
    Object* copy = nullptr;
    switch (type()) {
    case ValueType::String:
        copy = newText(std::string(static_cast<TextObject*>(obj)->text));
        break;
    case ValueType::List: {
        auto* list = static_cast<ListObject*>(obj);
        // A shallow copy: the items go through Value's copy constructor.
        copy = newList({list->data, list->size});
        break;
    }
    case ValueType::Dict: {
        auto* dict = new DictObject;
        dict->refs = 1;
        dict->kind = ValueType::Dict;
        try {
            dict->entries = static_cast<DictObject*>(obj)->entries;
        } catch (...) {
            delete dict;
            throw;
        }
        copy = dict;
        break;
    }
    case ValueType::Number:
        return nullptr;
    }
    --obj->refs; // still shared by someone else, so it stays alive
    obj = copy;
    return obj;
}

std::string& Value::mutableText() {
    return static_cast<TextObject*>(unshare())->text;
}

Entries& Value::mutableEntries() {
    return static_cast<DictObject*>(unshare())->entries;
}

// index must be below the list's size and is not checked; unshare runs first so the write never
// shows through other holders.
void Value::setItem(std::size_t index, Value item) {
    auto* list = static_cast<ListObject*>(unshare());
    list->data[index] = std::move(item);
}

void Value::pushItem(Value item) {
    auto* list = static_cast<ListObject*>(unshare());
    if (list->size == list->capacity) {
        // Capacity grows 0, 4, 8, 16, doubling once past four; if reserveItems throws, the list is
        // unchanged and the item is dropped.
        reserveItems(list, list->capacity < 4 ? 4 : list->capacity * 2);
    }
    new (&list->data[list->size++]) Value(std::move(item));
}

void Value::destroy(Object* object) noexcept {
    // Containers may nest a million deep; dead objects go through a queue threaded through their
    // own headers instead of recursion, and releasing allocates nothing.
    Object* queue = object;
    object->nextDead = nullptr;
    // Releases one child: retagging it as an integer leaves nothing for a later destructor to
    // release, and a child whose count reaches zero is pushed to be freed in a later iteration.
    auto drop = [&queue](Value& child) {
        if (onHeap(child.tag)) {
            Object* inner = child.obj;
            child.tag = Tag::Integer;
            if (--inner->refs == 0) {
                inner->nextDead = queue;
                queue = inner;
            }
        }
    };
    while (queue != nullptr) {
        Object* current = queue;
        // Pushes and pops both happen at the head, so objects are taken last in, first out; each
        // is pushed once, when its count reaches zero.
        queue = current->nextDead;
        switch (current->kind) {
        case ValueType::String:
            delete static_cast<TextObject*>(current);
            break;
        case ValueType::List: {
            auto* list = static_cast<ListObject*>(current);
            for (std::size_t i = 0; i < list->size; ++i) {
                drop(list->data[i]);
            }
            // The items were dropped above and are freed with their block, without running their
            // destructors.
            std::free(static_cast<void*>(list->data));
            delete list;
            break;
        }
        case ValueType::Dict: {
            auto* dict = static_cast<DictObject*>(current);
            for (Entries::Entry& entry : dict->entries.all()) {
                drop(entry.value);
            }
            // The destructor of the dict's entries then meets only retagged values.
            delete dict;
            break;
        }
        case ValueType::Number:
            break;
        }
    }
}

namespace {
std::size_t hashKey(std::string_view key) noexcept {
    return hashText(key);
}
} // namespace

// index holds list positions plus one, so 0 marks an empty slot; the stored hash is compared first
// to skip most key comparisons.
std::size_t Entries::probe(std::string_view key, std::size_t hash) const noexcept {
    return probeTable(index, 0, hash, [&](std::uint32_t position) {
        const Entry& entry = list[position - 1];
        return entry.hash == hash && entry.key == key;
    });
}

const Value* Entries::find(std::string_view key) const noexcept {
    // The index is empty until the first insert, and probing a table of size zero would read past
    // it.
    if (list.empty()) {
        return nullptr;
    }
    std::uint32_t position = index[probe(key, hashKey(key))];
    return position == 0 ? nullptr : &list[position - 1].value;
}

const Value& Entries::at(std::string_view key) const {
    const Value* value = find(key);
    if (value == nullptr) {
        throw std::out_of_range("no such key");
    }
    return *value;
}

void Entries::insert_or_assign(std::string key, Value value) {
    std::size_t hash = hashKey(key);
    // Kept at most half full, so probes stay short.
    if ((list.size() + 1) * 2 > index.size()) {
        grow();
    }
    std::size_t at = probe(key, hash);
    if (index[at] != 0) {
        // An existing key keeps its place in list and only its value is replaced.
        list[index[at] - 1].value = std::move(value);
        return;
    }
    list.push_back({std::move(key), std::move(value), hash});
    // New entries are appended, so list keeps the order in which keys were first inserted.
    index[at] = static_cast<std::uint32_t>(list.size());
}

void Entries::grow() {
    // Starts at 8 slots and doubles, so the size stays a power of two as probeTable's mask needs.
    std::size_t capacity = index.empty() ? 8 : index.size() * 2;
    index.assign(capacity, 0);
    for (std::size_t k = 0; k < list.size(); ++k) {
        // Keys in list are distinct, so each entry only needs the first empty slot; the stored
        // hash spares rehashing the key.
        std::size_t at = probeTable(index, 0, list[k].hash, [](std::uint32_t) { return false; });
        index[at] = static_cast<std::uint32_t>(k + 1);
    }
}

} // namespace marlun
