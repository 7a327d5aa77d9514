// Import rules against the case table shared with the page's suite: payee
// normalisation and which rule, the first in list order, matches a payee.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fast_import/staging.hpp"
#include "case_tables.hpp"

namespace {

using namespace brackwin::fast_import;
using nlohmann::json;

const json& cases() {
    static const json c = brackwin::testing::read_case_table("rule_cases.json");
    return c;
}

TEST(RuleCases, NormalizeLikeThePage) {
    for (const auto& c : cases().at("normalize"))
        EXPECT_EQ(normalize_match_text(c.at("text").get<std::string>()), c.at("normalized").get<std::string>())
            << c.at("text").get<std::string>();
}

TEST(RuleCases, FirstMatchingRuleActs) {
    std::vector<ImportRule> rules;
    for (const auto& r : cases().at("rules")) {
        ImportRule rule;
        rule.match = r.at("match").get<std::string>();
        rule.pattern = normalize_match_text(r.at("pattern").get<std::string>());
        rules.push_back(rule);
    }
    for (const auto& row : cases().at("rows")) {
        if (!row.contains("payee")) continue;
        const std::string payee = row.at("payee").get<std::string>();
        const std::string p = normalize_match_text(payee);
        size_t r = 0;
        while (r < rules.size() && !rule_matches(rules[r], p)) ++r;
        if (row.at("rule").is_null())
            EXPECT_EQ(r, rules.size()) << payee;
        else
            EXPECT_EQ(r, row.at("rule").get<size_t>()) << payee;
    }
}

}  // namespace
