#include "commands/args.hpp"

#include <cstdint>

namespace brackwin::commands {

using json::Kind;
using json::Ref;

Ref Args::find(std::string_view key) const {
    if (!object_.valid() || !object_.is_object()) return Ref();
    return object_.find(key);
}

Error Args::invalid(std::string_view key, std::string_view reason) const {
    return Error{"invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason)};
}

Result<Ref> Args::required(std::string_view key) const {
    Ref v = find(key);
    if (!v.valid()) return invalid(key, "command " + command_ + " missing required key " + std::string(key));
    return v;
}

Result<std::string> Args::text(std::string_view key) const {
    TRY_SET(v, required(key));
    if (!v.is_string()) return invalid(key, invalid_type(v, "a string"));
    return v.string();
}

Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
    Ref v = find(key);
    if (!v.valid() || v.is_null()) return std::optional<std::string>();
    if (!v.is_string()) return invalid(key, invalid_type(v, "a string"));
    return std::optional<std::string>(v.string());
}

namespace {

// An integer beyond 64 bits reaches us as a float with no fraction or exponent.
bool out_of_range_integer(Ref v) {
    return v.kind() == Kind::Uint ||
           (v.kind() == Kind::Float && v.raw().find_first_of(".eE") == std::string_view::npos);
}

Result<int64_t> to_i64(Ref v) {
    if (v.kind() == Kind::Int) return v.as_int();
    if (out_of_range_integer(v)) return error("invalid value: integer `" + std::string(v.raw()) + "`, expected i64");
    return error(invalid_type(v, "i64"));
}

}  // namespace

Result<int64_t> Args::i64(std::string_view key) const {
    TRY_SET(v, required(key));
    auto n = to_i64(v);
    if (!n) return invalid(key, n.error());
    return *n;
}

Result<uint64_t> Args::u64(std::string_view key) const {
    TRY_SET(v, required(key));
    if (v.kind() == Kind::Uint) return v.as_uint();
    if (v.kind() == Kind::Int) {
        if (v.as_int() >= 0) return static_cast<uint64_t>(v.as_int());
        return invalid(key, "invalid value: integer `" + std::string(v.raw()) + "`, expected u64");
    }
    if (out_of_range_integer(v)) return invalid(key, "invalid value: integer `" + std::string(v.raw()) + "`, expected u64");
    return invalid(key, invalid_type(v, "u64"));
}

Result<bool> Args::boolean(std::string_view key) const {
    TRY_SET(v, required(key));
    if (!v.is_bool()) return invalid(key, invalid_type(v, "a boolean"));
    return v.as_bool();
}

Result<Ref> Args::values(std::string_view key) const {
    auto v = required(key);
    if (!v) return v;
    if (!v->is_array()) return invalid(key, invalid_type(*v, "a sequence"));
    return v;
}

Result<std::vector<std::string>> Args::texts(std::string_view key) const {
    TRY_SET(v, values(key));
    std::vector<std::string> out;
    for (Ref item : v) {
        if (!item.is_string()) return invalid(key, invalid_type(item, "a string"));
        out.push_back(item.string());
    }
    return out;
}

Result<std::vector<int64_t>> Args::i64_list(std::string_view key) const {
    TRY_SET(v, values(key));
    std::vector<int64_t> out;
    for (Ref item : v) {
        auto n = to_i64(item);
        if (!n) return invalid(key, n.error());
        out.push_back(*n);
    }
    return out;
}

Result<std::map<std::string, std::string>> Args::text_object(std::string_view key) const {
    TRY_SET(v, required(key));
    if (!v.is_object()) return invalid(key, invalid_type(v, "a map"));
    std::map<std::string, std::string> out;
    for (Ref k : v) {
        Ref item = k.value_of_key();
        if (!item.is_string()) return invalid(key, invalid_type(item, "a string"));
        out.insert_or_assign(k.string(), item.string());
    }
    return out;
}

}  // namespace brackwin::commands
