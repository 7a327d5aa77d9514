// The shared QIF cases (tests/data/qif_cases, read by the page's suite too)
// through the reader as the import commands call it: bytes to text, then the
// parse with the caller's date order or the detected one, then the refusal of
// files with nothing to import; and the statuses and notes staging gives them
// against an empty data file.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "fast_import/qif_reader.hpp"
#include "fast_import/qif_text.hpp"
#include "fast_import/staging.hpp"
#include "temp_data_file.hpp"

namespace {

using nlohmann::json;
using namespace brackwin::fast_import;

const std::string kCases = std::string(BRACKWIN_TEST_DATA) + "/qif_cases/";

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const json& cases() {
    static const json doc = json::parse(file_bytes(kCases + "cases.json"));
    return doc;
}

void put(json& j, const char* key, const RowText& value) {
    if (value) j[key] = *value;
}

// A row in the form of the table, with the keys the table compares.
json row_json(const StagedRow& row, const std::string& account) {
    json j = {{"account", account}, {"date", row.date.view()}, {"amount", row.amount}};
    put(j, "payee", row.payee);
    put(j, "memo", row.memo);
    put(j, "category", row.category);
    put(j, "transfer", row.transfer);
    if (!row.splits.empty()) {
        json splits = json::array();
        for (const auto& s : row.splits) {
            json split = {{"amount", s.amount}};
            put(split, "category", s.category);
            put(split, "transfer", s.transfer);
            put(split, "memo", s.memo);
            splits.push_back(std::move(split));
        }
        j["splits"] = std::move(splits);
    }
    return j;
}

// The name of the account a file does not name ("Imported" as read) once staged.
std::string file_stem(const std::string& file) { return file.substr(0, file.rfind('.')); }

// The table's row without what only staging sets.
json read_part(json row) {
    row.erase("status");
    row.erase("note");
    return row;
}

std::optional<DateOrder> given_order(const json& c) {
    if (!c.contains("dateOrder")) return std::nullopt;
    return date_order_from_text(c["dateOrder"].get<std::string>());
}

TEST(QifCases, ReaderGivesWhatTheTableSays) {
    ASSERT_GE(cases()["cases"].size(), 10u);
    for (const auto& c : cases()["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        const std::string text = qif_text_from_bytes(file_bytes(kCases + c["file"].get<std::string>()));
        for (unsigned parallelism : {1u, 8u}) {
            auto read = read_qif(text, given_order(c), parallelism);
            if (c.contains("error")) {
                ASSERT_FALSE(read.ok());
                EXPECT_EQ(read.error(), c["error"].get<std::string>());
                continue;
            }
            ASSERT_TRUE(read.ok()) << read.error();
            const ParsedQif& parsed = *read;
            std::vector<std::string> names;
            json accounts = json::array();
            for (const auto& a : parsed.accounts) {
                names.push_back(a.name.value_or("Imported"));
                accounts.push_back({{"name", names.back()}, {"rows", a.rows}});
            }
            EXPECT_EQ(accounts, c["accounts"]);
            json rows = json::array(), expected = json::array();
            for (const auto& row : parsed.rows) rows.push_back(row_json(row, names.at(row.account)));
            for (const auto& row : c["rows"]) expected.push_back(read_part(row));
            EXPECT_EQ(rows, expected);
            EXPECT_EQ(json(parsed.warnings), c["warnings"]);
            EXPECT_EQ(parsed.warning_count, c["warningCount"].get<uint64_t>());
            EXPECT_EQ(date_order_text(parsed.date_order), c["dateOrderUsed"].get<std::string>());
        }
    }
}

TEST(QifCases, StagingGivesTheTableStatuses) {
    for (const auto& c : cases()["cases"]) {
        if (c.contains("error")) continue;
        SCOPED_TRACE(c["name"].get<std::string>());
        const std::string text = qif_text_from_bytes(file_bytes(kCases + c["file"].get<std::string>()));
        for (unsigned workers : {1u, 8u}) {
            brackwin::testing::TempDataFile file;
            // Named after its file as the import commands name a file's unnamed account.
            ParsedQif parsed = read_qif(text, given_order(c), 1).value();
            name_after_file(parsed, kCases + c["file"].get<std::string>());
            auto staged = stage_import(file.conn(), std::move(parsed), {}, 0, workers);
            ASSERT_TRUE(staged.ok()) << staged.error();
            json rows = json::array(), expected = json::array();
            for (const auto& row : staged->rows) {
                json j = row_json(row, staged->accounts.at(row.account).name);
                j["status"] = row_status_text(row.status);
                j["note"] = row.note ? json(*row.note) : json(nullptr);
                rows.push_back(std::move(j));
            }
            for (json row : c["rows"]) {
                if (row["account"] == "Imported") row["account"] = file_stem(c["file"].get<std::string>());
                if (!row.contains("status")) row["status"] = "new";
                if (!row.contains("note")) row["note"] = nullptr;
                expected.push_back(std::move(row));
            }
            EXPECT_EQ(rows, expected) << workers << " workers";
        }
    }
}

// The page's parseAmount reads the same table (USD).
TEST(QifCases, AmountsAsThePageReadsThem) {
    for (const auto& a : cases()["amounts"]) {
        const std::string text = a["text"].get<std::string>();
        auto value = parse_qif_amount(text);
        if (value && (*value > kMaxExactAmount || *value < -kMaxExactAmount)) value.reset();
        if (a["minor"].is_null()) EXPECT_FALSE(value) << text << " read as " << *value;
        else EXPECT_EQ(value, std::optional<int64_t>(a["minor"].get<int64_t>())) << text;
    }
}

}  // namespace
