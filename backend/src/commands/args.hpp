// Taking a command's arguments out of its argument object by key, with the
// refusal texts the page sees for a missing key or a value of the wrong kind.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_doc.hpp"
#include "base/result.hpp"
#include "commands/call.hpp"

namespace brackwin::commands {

class Args {
public:
    Args(std::string_view command, json::Ref object) : command_(command), object_(object) {}

    Result<std::string> text(std::string_view key) const;
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    Result<int64_t> i64(std::string_view key) const;
    Result<uint64_t> u64(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    // An array of any JSON values, inside the argument object.
    Result<json::Ref> values(std::string_view key) const;
    Result<std::vector<std::string>> texts(std::string_view key) const;
    Result<std::vector<int64_t>> i64_list(std::string_view key) const;
    Result<std::map<std::string, std::string>> text_object(std::string_view key) const;

    // The value under `key`, or a missing-key refusal.
    Result<json::Ref> required(std::string_view key) const;
    // The value under `key`; an invalid Ref when it is absent or the arguments are no object.
    json::Ref find(std::string_view key) const;
    // "invalid args `key` for command `name`: reason"
    Error invalid(std::string_view key, std::string_view reason) const;
    const std::string& command() const { return command_; }
    // The whole argument value as the call carried it.
    json::Ref value() const { return object_; }

private:
    std::string command_;
    json::Ref object_;
};

using json::invalid_type;

// A shared state the command needs; answers the run time's refusal when it was never registered.
template <typename T>
Result<T*> state(T* pointer, std::string_view field, std::string_view command) {
    if (!pointer)
        return error("state not managed for field `" + std::string(field) + "` on command `" + std::string(command) +
                     "`");
    return pointer;
}

}  // namespace brackwin::commands

// Unwraps a Result inside a command body, answering its failure.
#define TAKE(var, expr)                                                    \
    auto var##_result = (expr);                                            \
    if (!var##_result) return ::brackwin::commands::Answer::failure(var##_result.error()); \
    auto& var = *var##_result
