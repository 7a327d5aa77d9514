// The case tables in tests/data that the page's suite reads too, so that a rule
// computed on both sides is held to one list of cases.
#pragma once

#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brackwin::testing {

// Each suite keeps the table in a static of its own: many of its tests read it.
inline nlohmann::json read_case_table(const std::string& name) {
    std::ifstream in(std::string(BRACKWIN_TEST_DATA) + "/" + name);
    return nlohmann::json::parse(in);
}

// A text field that a case may leave out.
inline std::optional<std::string> optional_text(const nlohmann::json& j, const char* key) {
    if (!j.contains(key)) return std::nullopt;
    return j.at(key).get<std::string>();
}

}  // namespace brackwin::testing
