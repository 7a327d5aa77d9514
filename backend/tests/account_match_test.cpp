// The account cases shared with the page's suite (account_match_cases.json):
// staging must propose the account the table says for each file, as the
// Import screen does, and say why where a name or a tie was set aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fast_import/qif_reader.hpp"
#include "fast_import/staging.hpp"
#include "case_tables.hpp"
#include "staging_support.hpp"
#include "temp_data_file.hpp"

namespace {

using namespace brackwin::fast_import;
using brackwin::testing::TempDataFile;
using nlohmann::json;

std::string qif_rows(const json& rows) {
    std::string out;
    for (const auto& r : rows) {
        const auto payee = r.at(2).get<std::string>();
        const auto memo = r.at(3).get<std::string>();
        out += brackwin::testing::rec(r.at(0).get<std::string>(), r.at(1).get<std::string>(),
                                      (payee.empty() ? "" : "P" + payee + "\n") + (memo.empty() ? "" : "M" + memo + "\n"));
    }
    return out;
}

// The account's rows as an import into it stores them: payee, memo and the fingerprint made under its name.
void import_into(TempDataFile& file, const json& account) {
    const auto name = account.at("account").get<std::string>();
    const int64_t id = file.add_account(name);
    for (const auto& row : brackwin::testing::stage(file, brackwin::testing::account(name, qif_rows(account.at("rows")))).rows) {
        std::optional<std::string> payee;
        if (row.payee) payee = std::string(*row.payee);
        const int64_t txn = file.add_transaction({id, std::string(row.date.view()), row.amount, payee, std::string(*row.fingerprint), {}});
        if (row.memo) file.exec("UPDATE transactions SET memo = '" + std::string(*row.memo) + "' WHERE id = " + std::to_string(txn));
    }
    if (account.contains("renamedTo"))
        file.exec("UPDATE accounts SET import_name = name, name = '" + account.at("renamedTo").get<std::string>() +
                  "' WHERE id = " + std::to_string(id));
}

// A household's downloads in the order imported, as cases: each file goes to
// the account of its series once that series has been imported (a new account
// the first time), which then holds the series' rows imported so far.
json series_cases(const json& series) {
    json out = json::array();
    json held = json::array();  // {"account", "rows"} in the order first imported
    for (size_t i = 0; i < series.at("files").size(); ++i) {
        const json& f = series.at("files").at(i);
        const auto label = f.at("account").get<std::string>();
        auto mine = std::ranges::find_if(held, [&](const json& b) { return b.at("account") == label; });
        json c = {{"name", series.at("name").get<std::string>() + ": file " + std::to_string(i + 1) + ", " + label + "'s " +
                               f.at("path").get<std::string>()},
                  {"books", held},
                  {"file", f},
                  {"expect", mine == held.end() ? json(nullptr) : json(label)}};
        if (f.contains("note")) c["note"] = f.at("note");
        out.push_back(std::move(c));
        if (mine == held.end()) mine = held.insert(held.end(), json{{"account", label}, {"rows", json::array()}});
        for (const auto& r : f.at("rows"))
            if (std::ranges::find((*mine)["rows"], r) == (*mine)["rows"].end()) (*mine)["rows"].push_back(r);
    }
    return out;
}

TEST(AccountMatchCases, StagingProposesTheAccountTheTableSays) {
    const json doc = brackwin::testing::read_case_table("account_match_cases.json");
    ASSERT_GE(doc.at("cases").size(), 10u);
    json cases = doc.at("cases");
    for (const auto& series : doc.at("series"))
        for (auto& c : series_cases(series)) cases.push_back(std::move(c));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        TempDataFile file;
        for (const auto& account : c.at("books")) import_into(file, account);
        const json& f = c.at("file");
        const std::string names = f.contains("names") ? "!Account\nN" + f.at("names").get<std::string>() + "\nTBank\n^\n" : "";
        ParsedQif parsed = parse_qif_text(names + "!Type:Bank\n" + qif_rows(f.at("rows")), DateOrder::MDY, 1);
        name_after_file(parsed, "/d/" + f.at("path").get<std::string>());
        auto staged = stage_import(file.conn(), std::move(parsed), {}, 0, 1);
        ASSERT_TRUE(staged.ok()) << staged.error();
        std::optional<std::string> target;
        if (const auto& id = staged->accounts.at(0).existing_id)
            target = brackwin::testing::query_text(file.conn().raw(), "SELECT name FROM accounts WHERE id = " + std::to_string(*id));
        const std::optional<std::string> expected =
            c.at("expect").is_null() ? std::nullopt : std::optional(c.at("expect").get<std::string>());
        EXPECT_EQ(target, expected);
        const std::vector<std::string> notes =
            c.contains("note") ? std::vector{c.at("note").get<std::string>()} : std::vector<std::string>{};
        EXPECT_EQ(staged->summary.warnings, notes);
    }
}

}  // namespace
