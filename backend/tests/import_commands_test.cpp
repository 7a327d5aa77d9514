// The staged-import commands and import_rows through the real router on a
// real data file: staging, preview pages and filters, include flags, commit
// with its progress events, discard, the one-step import and the refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "schema/schema.hpp"
#include "test_support.hpp"

namespace {

using brackwin::testing::q;
using brackwin::testing::TempDir;
using brackwin::testing::TestApp;
using nlohmann::json;

const char* kQif =
    "!Account\nNChecking\nTBank\n^\n!Type:Bank\n"
    "D01/05/2024\nT-12.50\nPCoffee\nLFood\n^\n"
    "D01/06/2024\nT-100.00\nPMove\nL[Savings]\n^\n"
    "!Account\nNSavings\nTBank\n^\n!Type:Bank\n"
    "D01/06/2024\nT100.00\nPMove\nL[Checking]\n^\n"
    "D01/09/2024\nT7.00\nPInterest\n^\n";

struct ImportApp {
    TempDir dir;
    TestApp app{dir};
    ImportApp() {
        EXPECT_EQ(brackwin::testing::migrate_to_newest(app), "");
    }
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(dir.file(name), std::ios::binary) << text;
        return dir.file(name);
    }
    json rows(const std::string& sql) { return app.value("db_query", q(sql)); }
};

TEST(ImportCommands, StagePreviewIncludeCommitAndProgress) {
    ImportApp t;
    auto summary = t.app.value("import_stage_file", {{"path", t.write("a.qif", kQif)}});
    ASSERT_FALSE(summary.contains("err")) << summary.dump();
    EXPECT_EQ(summary["total"], 4);
    EXPECT_EQ(summary["counterpart"], 1);
    auto other_sides = t.app.value("import_preview_page", {{"offset", 0}, {"limit", 200}, {"status", "counterpart"}});
    ASSERT_EQ(other_sides.size(), 1u);
    EXPECT_EQ(other_sides[0]["seq"], 3);
    EXPECT_EQ(other_sides[0]["account"], "Savings");
    EXPECT_EQ(other_sides[0]["include"], false);
    EXPECT_EQ(t.app.value("import_preview_page", {{"offset", 1}, {"limit", 2}})[0]["seq"], 2);
    EXPECT_EQ(t.app.value("import_preview_page", {{"offset", 9}, {"limit", 2}}), json::array());
    // Row 4 out, then back in; unknown seqs are ignored.
    EXPECT_EQ(t.app.value("import_set_include", {{"seqs", {4, 0, -1, 99}}, {"include", false}}), 2);
    EXPECT_EQ(t.app.value("import_set_include", {{"seqs", json::array()}, {"status", "new"}, {"include", true}}), 3);

    auto committed = t.app.value("import_commit", {{"today", "2024-02-01"}});
    ASSERT_FALSE(committed.contains("err")) << committed.dump();
    EXPECT_EQ(committed["transactions"], 3);
    EXPECT_EQ(committed["counterparts"], 1);
    EXPECT_EQ(committed["skipped"], 1);
    EXPECT_EQ(committed["batch"].get<std::string>()[0], 'f');
    EXPECT_EQ(committed["ms"].front()[0], "prepare");
    EXPECT_EQ(committed["ms"].back()[0], "restore");
    EXPECT_EQ(t.rows("SELECT COUNT(*) AS n FROM transactions")[0]["n"], 4);
    EXPECT_EQ(t.app.failure("import_preview_page", {{"offset", 0}, {"limit", 1}}), "Nothing is staged for import.");

    std::vector<std::string> stages;
    for (const auto& [name, payload] : t.app.events()) {
        EXPECT_EQ(name, "import-progress");
        stages.push_back(json::parse(payload)["stage"]);
    }
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.front(), "parse");
    EXPECT_EQ(stages.back(), "done");
}

// Reads sent together leave connections of their own open on the file; a bulk commit still
// takes the file out of WAL mode for its rows, and brings it back.
TEST(ImportCommands, BulkCommitAfterReadsSentTogether) {
    ImportApp t;
    const json stmts = json::array({q("SELECT COUNT(*) AS n FROM transactions"), q("SELECT COUNT(*) AS n FROM payees"),
                                    q("SELECT COUNT(*) AS n FROM accounts")});
    EXPECT_EQ(t.app.value("db_query_all", {{"stmts", stmts}}), json::parse(R"([[{"n":0}],[{"n":0}],[{"n":0}]])"));
    std::string qif = "!Account\nNChecking\nTBank\n^\n!Type:Bank\n";
    for (int i = 0; i < 6000; ++i) qif += "D01/05/2024\nT-1.00\nPShop " + std::to_string(i) + "\n^\n";
    auto summary = t.app.value("import_stage_file", {{"path", t.write("many.qif", qif)}});
    ASSERT_FALSE(summary.contains("err")) << summary.dump();
    auto committed = t.app.value("import_commit", {{"today", "2024-02-01"}});
    ASSERT_FALSE(committed.contains("err")) << committed.dump();
    EXPECT_EQ(committed["journal"], "delete");
    EXPECT_EQ(t.rows("PRAGMA journal_mode")[0]["journal_mode"], "wal");
    EXPECT_EQ(t.app.value("db_query_all", {{"stmts", stmts}})[0][0]["n"], 6000);
}

TEST(ImportCommands, FailedCommitKeepsTheImportStagedAndDiscardEmptiesIt) {
    ImportApp t;
    ASSERT_FALSE(t.app.value("import_stage_file", {{"path", t.write("a.qif", kQif)}}).contains("err"));
    EXPECT_NE(t.app.failure("import_commit", {{"today", "2024-02-30"}}).find("Invalid import date"), std::string::npos);
    EXPECT_EQ(t.app.value("import_preview_page", {{"offset", 0}, {"limit", 10}}).size(), 4u);
    EXPECT_EQ(t.app.value("import_discard"), json(nullptr));
    EXPECT_EQ(t.app.value("import_discard"), json(nullptr));
    EXPECT_EQ(t.app.failure("import_commit", {{"today", "2024-02-01"}}), "Nothing is staged for import.");
    EXPECT_EQ(t.app.failure("import_set_include", {{"seqs", json::array()}, {"include", true}}),
              "Nothing is staged for import.");
    EXPECT_EQ(t.app.failure("import_commit"), "invalid args `today` for command `import_commit`: command import_commit missing required key today");
}

TEST(ImportCommands, OneStepImportAndItsRefusal) {
    ImportApp t;
    auto out = t.app.value("import_qif_file", {{"path", t.write("a.qif", kQif)}});
    ASSERT_FALSE(out.contains("err")) << out.dump();
    EXPECT_EQ(out["transactions"], 3);
    EXPECT_EQ(out["account"], "Checking");
    EXPECT_EQ(out["commit"]["counterparts"], 1);
    EXPECT_EQ(t.app.failure("import_qif_file",
                            {{"path", t.write("i.qif", "!Type:Invst\nD01/01/2024\nNBuy\nYAcme\nI1\nQ1\nT1\n^\n")}}),
              "This QIF has investment records; use the regular import.");
    EXPECT_NE(t.app.failure("import_qif_file", {{"path", t.dir.file("missing.qif")}}).find("os error 2"),
              std::string::npos);
}

TEST(ImportCommands, Latin1FileIsReadByteForByte) {
    ImportApp t;
    auto summary = t.app.value("import_stage_file",
                               {{"path", t.write("l.qif", "!Type:Bank\nD01/05/2024\nT-1.00\nPCaf\xE9\n^\n")}});
    ASSERT_FALSE(summary.contains("err")) << summary.dump();
    EXPECT_EQ(t.app.value("import_preview_page", {{"offset", 0}, {"limit", 1}})[0]["payee"], "Caf\xC3\xA9");
}

TEST(ImportRows, InsertsAllListsInOneTransaction) {
    ImportApp t;
    t.app.value("db_run", q("INSERT INTO accounts (id, name, type) VALUES (1, 'A', 'checking')"));
    json payload = {{"payees", {{{"id", 5}, {"name", "Shop"}}}},
                    {"tags", json::array()},
                    {"transactions", {{{"id", 10}, {"account_id", 1}, {"date", "2024-01-02"}, {"payee_id", 5},
                                       {"amount", -250}, {"status", ""}, {"import_batch", "b1"}}}},
                    {"splits", {json::array({20, 10, nullptr, nullptr, nullptr, "m", -250})}},
                    {"txn_tags", json::array()},
                    {"inv_txns", json::array()}};
    EXPECT_EQ(t.app.value("import_rows", {{"payload", payload}}), json(nullptr));
    EXPECT_EQ(t.rows("SELECT balance_cached AS b FROM accounts")[0]["b"], -250);
    EXPECT_EQ(t.rows("SELECT memo FROM splits WHERE id = 20")[0]["memo"], "m");

    // The array form, one row as an array of twelve values.
    json as_array = json::array({json::array(), json::array(),
                                 {json::array({11, 1, "2024-01-03", nullptr, nullptr, nullptr, 100, "", nullptr, nullptr,
                                               nullptr, nullptr})},
                                 json::array(), json::array(), json::array()});
    EXPECT_EQ(t.app.value("import_rows", {{"payload", as_array}}), json(nullptr));

    // A duplicate id on the second row leaves nothing of the call.
    json dup = payload;
    dup["payees"] = json::array();
    dup["splits"] = json::array();
    dup["transactions"] = {payload["transactions"][0], payload["transactions"][0]};
    dup["transactions"][0]["id"] = 12;
    dup["transactions"][1]["id"] = 10;
    EXPECT_NE(t.app.failure("import_rows", {{"payload", dup}}).find("UNIQUE constraint failed"), std::string::npos);
    EXPECT_EQ(t.rows("SELECT COUNT(*) AS n FROM transactions")[0]["n"], 2);
    EXPECT_EQ(t.rows("SELECT COUNT(*) AS n FROM transactions WHERE id = 12")[0]["n"], 0);

    // Texts with escapes, many in one call, each kept exactly.
    json names = json::array();
    json many = {{"payees", json::array()}, {"tags", json::array()}, {"transactions", json::array()},
                 {"splits", json::array()}, {"txn_tags", json::array()}, {"inv_txns", json::array()}};
    for (int i = 0; i < 300; ++i) {
        const std::string name = "Caf\u00e9 \"" + std::to_string(i) + "\"\\\n";
        names.push_back(name);
        many["payees"].push_back({{"id", 100 + i}, {"name", name}});
    }
    EXPECT_EQ(t.app.value("import_rows", {{"payload", many}}), json(nullptr));
    json stored = json::array();
    for (const auto& row : t.rows("SELECT name FROM payees WHERE id >= 100 ORDER BY id")) stored.push_back(row["name"]);
    EXPECT_EQ(stored, names);
}

TEST(ImportRows, RefusedPayloads) {
    ImportApp t;
    json base = {{"payees", json::array()}, {"tags", json::array()}, {"transactions", json::array()},
                 {"splits", json::array()}, {"txn_tags", json::array()}, {"inv_txns", json::array()}};
    struct Case {
        json payload;
        std::string reason;
    };
    json no_tags = base;
    no_tags.erase("tags");
    json no_status = base;
    no_status["transactions"] = {{{"id", 1}, {"account_id", 1}, {"date", "2024-01-01"}, {"amount", 1}}};
    json fraction = base;
    fraction["splits"] = {{{"id", 1}, {"txn_id", 1}, {"amount", 12.5}}};
    json short_row = base;
    short_row["transactions"] = {json::array({1, 1})};
    json long_row = base;
    long_row["payees"] = {json::array({1, "a", 3})};
    json bad_row = base;
    bad_row["tags"] = {7};
    for (const auto& c : std::vector<Case>{
             {no_tags, "missing field `tags`"},
             {no_status, "missing field `status`"},
             {fraction, "invalid type: floating point `12.5`, expected i64"},
             {short_row, "invalid length 2, expected struct ImportTxn with 12 elements"},
             {long_row, "invalid length 3, expected fewer elements in array"},
             {bad_row, "invalid type: integer `7`, expected struct ImportTag"},
             {json::array({1}), "invalid length 1, expected struct ImportPayload with 6 elements"},
         })
        EXPECT_EQ(t.app.failure("import_rows", {{"payload", c.payload}}),
                  "invalid args `payload` for command `import_rows`: " + c.reason);
    std::string all_lists = R"("payees":[],"tags":[],"transactions":[],"splits":[],"txn_tags":[],"inv_txns":[])";
    EXPECT_EQ(t.app.call_text("import_rows", R"({"payload":{)" + all_lists + R"(,"tags":[]}})").text,
              "invalid args `payload` for command `import_rows`: duplicate field `tags`");
    EXPECT_EQ(t.app.failure("import_rows"),
              "invalid args `payload` for command `import_rows`: command import_rows missing required key payload");
    // An integer qty is a number.
    json inv = base;
    t.app.value("db_exec", {{"sql", "INSERT INTO accounts (id, name, type) VALUES (1, 'I', 'investment');"
                                    "INSERT INTO securities (id, name) VALUES (1, 'S')"}});
    inv["inv_txns"] = {{{"id", 1}, {"account_id", 1}, {"date", "2024-01-01"}, {"action", "buy"}, {"security_id", 1},
                        {"qty", 10}, {"price", 1.5}, {"amount", 15}, {"fee", 0}}};
    EXPECT_EQ(t.app.value("import_rows", {{"payload", inv}}), json(nullptr));
    EXPECT_EQ(t.rows("SELECT typeof(qty) AS k FROM inv_txns")[0]["k"], "real");
}

}  // namespace
