// Texts and names from outside, through the real router: every text an import
// writes is held to what the page can read afterwards (cut, with a warning naming
// the record; the page's own import rows refused whole), and reads sent together
// compare the names of schema objects as SQLite does, without regard to ASCII case.
#include <gtest/gtest.h>

#include <string>

#include "db/import_texts.hpp"
#include "file_support.hpp"
#include "test_support.hpp"

namespace brackwin::testing {
namespace {

using nlohmann::json;

const std::string kLong(5 * 1024 * 1024, 'x');  // longer than the page may read of one text
const std::string kLimitWords = "65,536 bytes, the longest text an import writes";

// A QIF whose one record in Checking, dated 2024-01-05, has `lines` in place of its payee and category.
std::string qif_record(const std::string& lines) {
    return "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD01/05/2024\nT-12.50\n" + lines + "^\n";
}

// Each text of the QIF importer comes back through the page's own reads, cut, with a warning.
TEST(HostileTexts, EveryTextAQifImportWritesIsReadableByThePage) {
    std::string accents = "a";
    while (accents.size() < 3 * 1024 * 1024) accents += "\xc3\xa9";
    const std::string dated = " of the record in bank dated 2024-01-05 to its first " + kLimitWords;
    struct Case {
        std::string name, qif, read;
        json expected;
        std::string warning;
    };
    const Case cases[] = {
        {"a memo of 5 MiB", qif_record("PCoffee\nM" + kLong + "\n"), "SELECT length(memo) AS v FROM transactions", 65536, "Cut the memo" + dated},
        {"a memo cut within a letter", qif_record("PCoffee\nM" + accents + "\n"),
         "SELECT length(CAST(memo AS BLOB)) || ' ' || substr(memo, -1) AS v FROM transactions", "65535 \xc3\xa9",
         "Cut the memo" + dated},
        {"a payee and a number", qif_record("P" + kLong + "\nN" + kLong + "\n"),
         "SELECT (SELECT length(name) FROM payees) || ' ' || length(num) AS v FROM transactions", "65536 65536",
         "Cut the payee and number" + dated},
        {"a category", qif_record("PCoffee\nL" + kLong + "\n"), "SELECT MAX(length(name)) AS v FROM categories", 65536,
         "Cut the category" + dated},
        {"split lines", qif_record("PCoffee\nS" + kLong + "\nE" + kLong + "\n$-12.50\n"),
         "SELECT (SELECT MAX(length(name)) FROM categories) || ' ' || MAX(length(memo)) AS v FROM splits", "65536 65536",
         "Cut the split category and split memo" + dated},
        {"an account's name", "!Account\nN" + kLong + "\nTBank\n^\n!Type:Bank\nD01/05/2024\nT-12.50\n^\n",
         "SELECT length(name) AS v FROM accounts", 65536, "Cut the name of an account record to its first " + kLimitWords},
        {"a text at the limit", qif_record("PCoffee\nM" + std::string(65536, 'y') + "\n"),
         "SELECT length(memo) AS v FROM transactions", 65536, ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        TestApp app(dir);
        ASSERT_EQ(migrate_to_newest(app), "");
        const std::string path = dir.file("a.qif");
        write_file(path, c.qif);
        const json answer = app.value("import_qif_file", {{"path", path}});
        ASSERT_EQ(answer.value("transactions", 0), 1) << c.name << ": " << answer.dump().substr(0, 300);
        EXPECT_EQ(answer["warnings"], c.warning.empty() ? json::array() : json::array({c.warning})) << c.name;
        // The page's own read of the row, under its length limit.
        const json read = app.value("db_query", q(c.read));
        EXPECT_EQ(read.is_array() ? read[0]["v"] : read, c.expected) << c.name;
        EXPECT_TRUE(app.value("db_query", q("SELECT * FROM transactions ORDER BY memo")).is_array()) << c.name;
    }
}

// The page's import hands its rows over ready to write: one with a text longer than an import writes is
// refused, and none of the payload is written.
TEST(HostileTexts, ThePagesImportRowsAreRefusedWholeWithATextTooLong) {
    struct Case {
        std::string name, list;
        json row;
        std::string failure;
    };
    const json txn = {{"id", 1},       {"account_id", 1}, {"date", "2024-01-05"}, {"num", nullptr},
                      {"payee_id", 1}, {"memo", "ok"},    {"amount", -1250},      {"status", ""},
                      {"fitid", nullptr}, {"inv_id", nullptr}, {"import_fp", nullptr}, {"import_batch", "b"}};
    json long_memo = txn;
    long_memo["memo"] = kLong;
    const std::string invalid = "invalid args `payload` for command `import_rows`: ";
    const Case cases[] = {
        {"a memo of 5 MiB", "transactions", long_memo,
         invalid + "row 1 of `transactions`: `memo` is longer than " + kLimitWords},
        {"a payee's name of 5 MiB", "payees", {{"id", 2}, {"name", kLong}},
         invalid + "row 2 of `payees`: `name` is longer than " + kLimitWords},
        {"a row within the limit", "transactions", txn, ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        TestApp app(dir);
        ASSERT_EQ(migrate_to_newest(app), "");
        exec(app, "INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking')");
        json payload = {{"payees", json::array({{{"id", 1}, {"name", "Coffee"}}})},
                        {"tags", json::array()},
                        {"transactions", json::array()},
                        {"splits", json::array()},
                        {"txn_tags", json::array()},
                        {"inv_txns", json::array()}};
        payload[c.list].push_back(c.row);
        auto answer = app.call("import_rows", {{"payload", payload}});
        EXPECT_EQ(answer.ok ? "" : answer.text, c.failure) << c.name;
        const json counts = app.value("db_query", q("SELECT (SELECT COUNT(*) FROM payees) AS p, "
                                                    "(SELECT COUNT(*) FROM transactions) AS t"));
        EXPECT_EQ(counts, c.failure.empty() ? json::parse(R"([{"p":1,"t":1}])") : json::parse(R"([{"p":0,"t":0}])"))
            << c.name;
    }
}

// A temporary table or view named as a table of the file in any ASCII case hides it, for SQLite and so
// for reads sent together: each answers what it answers alone. So does one named as a table-valued
// function SQLite offers without a schema of its own (json_each), which the readers would still reach.
TEST(HostileTexts, ReadsTogetherCompareNamesAsSqliteDoes) {
    struct Case {
        const char *shadow, *read;
    };
    const Case cases[] = {
        {"CREATE TEMP VIEW PAYEES AS SELECT 'shadow' AS name", "SELECT name FROM payees"},
        {"CREATE TEMP VIEW Payees AS SELECT 'shadow' AS name", "SELECT name FROM payees"},
        {"CREATE TEMP TABLE pAyEeS (name TEXT); INSERT INTO temp.pAyEeS VALUES ('shadow')", "SELECT name FROM payees"},
        {"CREATE TEMP VIEW payees AS SELECT 'shadow' AS name", "SELECT name FROM payees"},
        {"CREATE TEMP TABLE json_each (key TEXT); INSERT INTO temp.json_each VALUES ('shadow')",
         "SELECT key AS name FROM json_each"},
        {"CREATE TEMP VIEW JSON_TREE AS SELECT 'shadow' AS key", "SELECT key AS name FROM json_tree"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        TestApp app(dir);
        ASSERT_EQ(migrate_to_newest(app), "");
        ASSERT_TRUE(app.call("db_run", q("INSERT INTO payees (name) VALUES ('real')")).ok);
        ASSERT_TRUE(app.call("db_exec", {{"sql", c.shadow}}).ok) << c.shadow;
        const json alone = app.value("db_query", q(c.read));
        ASSERT_EQ(alone, json::parse(R"([{"name":"shadow"}])")) << c.shadow;
        json stmts = json::array();
        for (int i = 0; i < 8; ++i) stmts.push_back(q(c.read));
        const json together = app.value("db_query_all", {{"stmts", stmts}});
        ASSERT_TRUE(together.is_array()) << together.dump();
        for (const auto& rows : together) EXPECT_EQ(rows, alone) << c.shadow;
    }
}

}  // namespace
}  // namespace brackwin::testing
