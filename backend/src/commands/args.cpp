#include "commands/args.hpp"

#include <charconv>

#include "base/text.hpp"

namespace brackwin::commands {

using nlohmann::json;

std::string describe_json(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
        case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
        case json::value_t::number_float: {
            char buf[32];
            auto r = std::to_chars(buf, buf + sizeof buf, v.get<double>());
            return "floating point `" + std::string(buf, r.ptr) + "`";
        }
        case json::value_t::string: return "string " + text::json_string(v.get_ref<const std::string&>());
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

std::string invalid_type(const json& v, std::string_view expected) {
    return "invalid type: " + describe_json(v) + ", expected " + std::string(expected);
}

const json* Args::find(std::string_view key) const {
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
}

Error Args::invalid(std::string_view key, std::string_view reason) const {
    return Error{"invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason)};
}

Result<const json*> Args::required(std::string_view key) const {
    const json* v = find(key);
    if (!v)
        return invalid(key, "command " + command_ + " missing required key " + std::string(key));
    return v;
}

Result<std::string> Args::text(std::string_view key) const {
    auto v = required(key);
    if (!v) return std::move(v).take_error();
    if (!(*v)->is_string()) return invalid(key, invalid_type(**v, "a string"));
    return (*v)->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
    const json* v = find(key);
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return invalid(key, invalid_type(*v, "a string"));
    return std::optional<std::string>(v->get<std::string>());
}

namespace {

Result<int64_t> to_i64(const json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
        return error("invalid value: integer `" + std::to_string(u) + "`, expected i64");
    }
    return error(invalid_type(v, "i64"));
}

}  // namespace

Result<int64_t> Args::i64(std::string_view key) const {
    auto v = required(key);
    if (!v) return std::move(v).take_error();
    auto n = to_i64(**v);
    if (!n) return invalid(key, n.error());
    return *n;
}

Result<uint64_t> Args::u64(std::string_view key) const {
    auto v = required(key);
    if (!v) return std::move(v).take_error();
    const json& j = **v;
    if (j.is_number_unsigned()) return j.get<uint64_t>();
    if (j.is_number_integer())
        return invalid(key, "invalid value: integer `" + std::to_string(j.get<int64_t>()) + "`, expected u64");
    return invalid(key, invalid_type(j, "u64"));
}

Result<bool> Args::boolean(std::string_view key) const {
    auto v = required(key);
    if (!v) return std::move(v).take_error();
    if (!(*v)->is_boolean()) return invalid(key, invalid_type(**v, "a boolean"));
    return (*v)->get<bool>();
}

Result<const json*> Args::values(std::string_view key) const {
    auto v = required(key);
    if (!v) return v;
    if (!(*v)->is_array()) return invalid(key, invalid_type(**v, "a sequence"));
    return v;
}

Result<std::vector<std::string>> Args::texts(std::string_view key) const {
    auto v = values(key);
    if (!v) return std::move(v).take_error();
    std::vector<std::string> out;
    for (const auto& item : **v) {
        if (!item.is_string()) return invalid(key, invalid_type(item, "a string"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<std::vector<int64_t>> Args::i64_list(std::string_view key) const {
    auto v = values(key);
    if (!v) return std::move(v).take_error();
    std::vector<int64_t> out;
    for (const auto& item : **v) {
        auto n = to_i64(item);
        if (!n) return invalid(key, n.error());
        out.push_back(*n);
    }
    return out;
}

Result<std::map<std::string, std::string>> Args::text_object(std::string_view key) const {
    auto v = required(key);
    if (!v) return std::move(v).take_error();
    if (!(*v)->is_object()) return invalid(key, invalid_type(**v, "a map"));
    std::map<std::string, std::string> out;
    for (const auto& [k, item] : (*v)->items()) {
        if (!item.is_string()) return invalid(key, invalid_type(item, "a string"));
        out.emplace(k, item.get<std::string>());
    }
    return out;
}

}  // namespace brackwin::commands
