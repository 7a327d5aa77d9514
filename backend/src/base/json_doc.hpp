// A read-only JSON document for command arguments. The text is read once into
// a flat tape of nodes that point back into it, so a batch of ten thousand
// statements costs one pass and one allocation instead of a tree of maps and
// strings. Strings are decoded only when asked for, and only when they hold escapes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace brackwin::json {

enum class Kind : uint8_t { Null, False, True, Int, Uint, Float, String, Array, Object };

class Doc;

// A node of a document; cheap to copy, valid while its document lives.
class Ref {
public:
    Ref() = default;
    Ref(const Doc* doc, uint32_t index) : doc_(doc), index_(index) {}

    Kind kind() const;
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::True || kind() == Kind::False; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }
    bool is_integer() const { return kind() == Kind::Int || kind() == Kind::Uint; }

    bool as_bool() const { return kind() == Kind::True; }
    int64_t as_int() const;    // Kind::Int
    uint64_t as_uint() const;  // Kind::Uint (integers above INT64_MAX)
    double as_double() const;  // any number
    // The string's text: a view of the document when it has no escapes, else decoded into `scratch`.
    std::string_view text(std::string& scratch) const;
    std::string string() const;
    // The token exactly as written (a container's whole text).
    std::string_view raw() const;

    size_t size() const;  // elements or members
    Ref find(std::string_view key) const;  // invalid Ref when absent
    bool valid() const { return doc_ != nullptr; }

    // Children in order: the elements of an array, or the keys of an object
    // (each key's value is `value_of_key()`).
    class Iterator {
    public:
        Iterator(const Doc* doc, uint32_t index, bool members) : doc_(doc), index_(index), members_(members) {}
        Ref operator*() const { return Ref(doc_, index_); }
        Iterator& operator++();
        bool operator!=(const Iterator& o) const { return index_ != o.index_; }

    private:
        const Doc* doc_;
        uint32_t index_;
        bool members_;
    };
    Iterator begin() const;
    Iterator end() const;
    // For objects: the value that follows a key.
    Ref value_of_key() const { return Ref(doc_, next_index()); }

    nlohmann::json to_nlohmann() const;

private:
    friend class Doc;
    uint32_t next_index() const;

    const Doc* doc_ = nullptr;
    uint32_t index_ = 0;
};

class Doc {
public:
    static Result<Doc> parse(std::string text);
    static Doc from(const nlohmann::json& value) { return std::move(parse(value.dump())).value(); }

    Ref root() const { return Ref(this, 0); }
    const std::string& text() const { return text_; }

    Doc(Doc&&) = default;
    Doc& operator=(Doc&&) = default;

private:
    friend class Ref;
    struct Node {
        Kind kind;
        bool escaped;       // strings: holds at least one escape
        uint32_t start;     // byte offset of the token's content in text_
        uint32_t length;    // content length (strings without quotes)
        uint32_t end;       // index of the node after this one's subtree
        uint32_t count;     // containers: number of elements or members
    };
    Doc() = default;

    std::string text_;
    std::vector<Node> nodes_;
    class Parser;
};

// The JSON reader's description of a value, as in "invalid type: {found}, expected {what}".
std::string describe(Ref value);
std::string invalid_type(Ref value, std::string_view expected);

}  // namespace brackwin::json
