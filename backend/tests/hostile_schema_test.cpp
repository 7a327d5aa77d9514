// A data file's own objects and spellings, and page statements that try to
// outlast their time budget, through the real router. Each tampered file is made
// here from the program's own schema script; each case once got through.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "bulk/undo_script.hpp"
#include "db/connection.hpp"
#include "db/page_functions.hpp"
#include "fast_import/fast_hash.hpp"
#include "file_support.hpp"
#include "schema/migrations.hpp"
#include "schema/schema.hpp"
#include "temp_data_file.hpp"
#include "test_support.hpp"

namespace brackwin::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The schema script with each `from` replaced by its `to` in the definition of `table` only.
std::string respelled(const std::string& table, std::initializer_list<std::pair<std::string, std::string>> edits) {
    std::string sql(schema::kSchemaSql);
    const size_t start = sql.find("CREATE TABLE " + table + " (");
    for (const auto& [from, to] : edits) {
        const size_t at = sql.find(from, start);
        if (start == std::string::npos || at == std::string::npos || at > sql.find(';', start)) return "-- no such text";
        sql.replace(at, from.size(), to);
    }
    return sql;
}

const std::string restore_earlier =
    "Restore a backup made before the change, from the .backups folder next to the data file.";

std::string own_objects(const std::string& what, const std::string& advice = restore_earlier) {
    return "This data file holds " + what +
           ", which Brackwin does not make; it could change your books unnoticed, so the file was not opened. " + advice;
}

// The file's own index or trigger: its backups hold it too, so the advice is to remove it.
std::string stray(const std::string& what, const std::string& drop) {
    return own_objects(what, "Backups made since it came hold it too: remove it with an SQLite tool (" + drop +
                                 "), then open the file again.");
}

std::string lacks(const std::string& type, const std::string& name, const std::string& table) {
    return "This data file lacks the " + type + " \"" + name + "\" that Brackwin makes on the table \"" + table +
           "\"; without it your books could go wrong unnoticed, so the file was not opened. " + restore_earlier;
}

TEST(HostileInputFiles, OwnIndexesSpellingsAndMissingObjectsRefuseTheFile) {
    const std::string schema_sql(schema::kSchemaSql);
    struct Case {
        std::string name, sql, refusal;  // refusal empty: the file opens
    };
    const Case cases[] = {
        // A UNIQUE index of the file's own made INSERT OR REPLACE delete rows; an expression index made imports crawl.
        {"unique index on meta", schema_sql + "CREATE UNIQUE INDEX one_value ON meta(value);",
         stray("an index named \"one_value\" on its table \"meta\"", "DROP INDEX \"one_value\"")},
        {"expression index on transactions",
         schema_sql + "CREATE INDEX slow ON transactions(length(printf('%.*c', 100000, memo)));",
         stray("an index named \"slow\" on its table \"transactions\"", "DROP INDEX \"slow\"")},
        // Unicode spaces are part of a word to SQLite: each of these reads another definition.
        {"meta without its primary key", respelled("meta", {{"key TEXT PRIMARY KEY", "key TEXT\u00a0PRIMARY KEY"}}),
         own_objects("a table named \"meta\" (at schema version 19)")},
        {"payees without NOT NULL and UNIQUE",
         respelled("payees", {{"TEXT NOT NULL UNIQUE", "TEXT\u2003NOT\u2003NULL\u2003UNIQUE"}}),
         own_objects("a table named \"payees\" (at schema version 19)")},
        {"transactions.id no row id", respelled("transactions", {{"id INTEGER PRIMARY KEY", "id INTEGER\u0085PRIMARY KEY"}}),
         own_objects("a table named \"transactions\" (at schema version 19)")},
        // The comment's line end moved: two columns are inside the comment.
        {"recurring with columns in a comment",
         respelled("recurring", {{"escrow)\n, every", "escrow), every"}, {"AND 31))", "AND 31)\n)"}}),
         own_objects("a table named \"recurring\" (at schema version 19)")},
        {"no bank id index", schema_sql + "DROP INDEX transactions_fitid;",
         lacks("index", "transactions_fitid", "transactions")},
        {"no balance trigger", schema_sql + "DROP TRIGGER accounts_balance_ai;",
         lacks("trigger", "accounts_balance_ai", "transactions")},
        // Refused with planner statistics of its own: they were dropped before the check refused the file.
        {"own trigger, with planner statistics",
         schema_sql + "ANALYZE; CREATE TRIGGER mine AFTER INSERT ON meta BEGIN SELECT 1; END;",
         stray("a trigger named \"mine\"", "DROP TRIGGER \"mine\"")},
        // The file's own tables and views, and indexes on them, stay its own.
        {"own table, index and view",
         schema_sql + "CREATE TABLE notes (t TEXT); CREATE UNIQUE INDEX notes_t ON notes(t); "
                      "CREATE VIEW big AS SELECT * FROM transactions WHERE amount > 100;",
         ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("tampered.sqlite3");
        run_sql(path, c.sql);
        const std::string bytes = read_file(path);
        TestApp app(dir, "current.sqlite3");
        auto answer = app.call("db_switch", {{"mode", "open"}, {"path", path}});
        EXPECT_EQ(answer.ok ? "" : answer.text, c.refusal) << c.name;
        EXPECT_EQ(app.value("db_path"), c.refusal.empty() ? path : dir.file("current.sqlite3")) << c.name;
        // A file the program refuses is left byte for byte as it was.
        if (!c.refusal.empty()) {
            EXPECT_TRUE(read_file(path) == bytes) << c.name;
        }
    }
}

// The stored definition `name` had in a file at `version`, as the shipped migrations left it.
std::string definition_at(const std::string& name, size_t version) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    const auto scripts = schema::shipped_migrations();
    for (size_t i = 0; i < version; ++i) sqlite3_exec(db, scripts[i].c_str(), nullptr, nullptr, nullptr);
    const std::string sql = query_text(db, "SELECT sql FROM sqlite_master WHERE name = '" + name + "'");
    sqlite3_close(db);
    return sql;
}

// The newest schema at user version `version`, with `table` as an earlier version defined it, and each of the
// tables `as_at_version` as that version left it.
std::string with_earlier_table(const std::string& table, size_t earlier, int version,
                               const std::vector<std::string>& as_at_version = {}) {
    std::string sql(schema::kSchemaSql);
    std::vector<std::pair<std::string, size_t>> replaced{{table, earlier}};
    for (const auto& other : as_at_version) replaced.emplace_back(other, static_cast<size_t>(version));
    for (const auto& [name, at] : replaced) {
        const size_t start = sql.find("CREATE TABLE " + name + " (");
        if (start == std::string::npos) return "-- no such table";
        sql.replace(start, sql.find(';', start) - start, definition_at(name, at));
    }
    return sql + "PRAGMA user_version = " + std::to_string(version) + ";";
}

// A file is held to what its own schema version holds: an object as an earlier migration left it, in a file
// that says it is past that migration, let the file open and every write to it fail.
TEST(HostileInputFiles, ObjectsAsAnotherVersionMadeThemRefuseTheFile) {
    const std::string newest(schema::kSchemaSql);
    struct Case {
        std::string name, sql, refusal;  // refusal empty: the file opens
    };
    const Case cases[] = {
        {"accounts of version 6 at 18", with_earlier_table("accounts", 6, 18),
         own_objects("a table named \"accounts\" (at schema version 18)")},
        {"recurring of version 14 at 18", with_earlier_table("recurring", 14, 18, {"accounts"}),
         own_objects("a table named \"recurring\" (at schema version 18)")},
        {"transactions of version 4 at 18", with_earlier_table("transactions", 4, 18, {"accounts"}),
         own_objects("a table named \"transactions\" (at schema version 18)")},
        // A newer program's file is held to the newest objects this one knows.
        {"accounts of version 6 at 19", with_earlier_table("accounts", 6, 19),
         own_objects("a table named \"accounts\" (at schema version 19)")},
        {"accounts of version 18 at 19", with_earlier_table("accounts", 18, 19),
         own_objects("a table named \"accounts\" (at schema version 19)")},
        {"the newest schema at 19", newest + "PRAGMA user_version = 19;", ""},
        // The index a late migration redefined, in its earlier form.
        {"the account index of version 16 at 19",
         newest + "DROP INDEX transactions_account_date; " + definition_at("transactions_account_date", 16) + ";",
         own_objects("an index named \"transactions_account_date\" (at schema version 19)")},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("earlier.sqlite3");
        run_sql(path, c.sql);
        const std::string bytes = read_file(path);
        TestApp app(dir, "current.sqlite3");
        auto answer = app.call("db_switch", {{"mode", "open"}, {"path", path}});
        EXPECT_EQ(answer.ok ? "" : answer.text, c.refusal) << c.name;
        EXPECT_EQ(app.value("db_path"), c.refusal.empty() ? path : dir.file("current.sqlite3")) << c.name;
        // A file the program refuses is left byte for byte as it was.
        if (!c.refusal.empty()) {
            EXPECT_TRUE(read_file(path) == bytes) << c.name;
        }
    }
}

// Planner statistics come only from ANALYZE, which the program never runs: whatever a file's say, the
// program's statements are planned as on a file without them, and the file keeps none.
TEST(HostilePlannerStatistics, AFilesOwnAreClearedAtOpen) {
    const std::string balances = "EXPLAIN QUERY PLAN " + bulk::batch_undo_statements("b", 0)[6];
    struct Case {
        std::string name, stat1;
    };
    const Case cases[] = {
        // The account index's entries said to be far wider than the rows: one scan of every transaction per
        // account in the balance rebuild.
        {"the account index called costly",
         "('transactions', 'transactions_account_date', '200000 200000 200000 1 1 sz=1000'), ('transactions', NULL, "
         "'200000 sz=1'), ('accounts', NULL, '2000')"},
        {"rows naming nothing the file holds", "('nowhere', 'nothing', '1 1'), ('transactions', NULL, 'x y')"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("books.sqlite3");
        run_sql(path, std::string(schema::kSchemaSql) + "ANALYZE; DELETE FROM sqlite_stat1; INSERT INTO sqlite_stat1 "
                                                        "VALUES " + c.stat1 + ";");
        TestApp app(dir);
        auto conn = app.states().db->conn.lock();
        EXPECT_NE(query_text((*conn)->raw(), balances).find("SEARCH t USING"), std::string::npos)
            << c.name << ": " << query_text((*conn)->raw(), balances);
        EXPECT_EQ(query_text((*conn)->raw(), "SELECT count(*) FROM main.sqlite_master WHERE name LIKE 'sqlite_stat%'"),
                  "0")
            << c.name;
    }
}

// The duplicate test's tables over a file's rows, with values chosen against a fixed hash: amounts that
// SplitMix's finaliser puts in one corner of the by-amount walk's table, payee names that the
// multiplicative text hash gives one and the same hash (two words differing in the first word's top
// bit and the second's bit 4, sixteen times over). Either made staging one row quadratic in the rows.
TEST(HostileHashing, ChosenValuesStageAsFastAsAny) {
    struct Case {
        std::string name;
        uint64_t rows;
        std::function<void(uint64_t n, int64_t& amount, std::string& payee)> row;
    };
    constexpr uint64_t kTable = 524288;  // the walk's table for 150,000 candidates
    uint64_t next_amount = 1;
    const Case cases[] = {
        {"amounts in one corner", 150000,
         [&](uint64_t, int64_t& amount, std::string&) {
             while ((fast_import::mix64(next_amount) & (kTable - 1)) >= 4096) ++next_amount;
             amount = static_cast<int64_t>(next_amount++);
         }},
        {"payee names of one hash", 65536,
         [](uint64_t n, int64_t& amount, std::string& payee) {
             amount = -100;
             payee.clear();
             for (int block = 0; block < 16; ++block) {
                 std::string words = "Payee nAame ok..";
                 if (n >> block & 1) {
                     words[7] = static_cast<char>(words[7] ^ 0x80);
                     words[8] = static_cast<char>(words[8] ^ 0x10);
                 }
                 payee += words;
             }
         }},
    };
    // The time to stage one row against `c.rows` candidates made by `c.row`.
    const auto stage_time = [](const Case& c) -> std::optional<Clock::duration> {
        TempDir dir;
        const std::string path = dir.file("books.sqlite3");
        run_sql(path, std::string(schema::kSchemaSql) + "INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', "
                                                        "'checking');");
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return std::nullopt;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* payee_insert = nullptr;
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO payees (id, name) VALUES (?1, ?2)", -1, &payee_insert, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO transactions (account_id, date, amount, payee_id) VALUES (1, '2024-01-05', ?1, "
                           "?2)",
                           -1, &insert, nullptr);
        int64_t amount = 0;
        std::string payee;
        bool written = payee_insert && insert;
        for (uint64_t n = 0; written && n < c.rows; ++n) {
            c.row(n, amount, payee);
            sqlite3_bind_int64(insert, 1, amount);
            if (payee.empty()) {
                sqlite3_bind_null(insert, 2);
            } else {
                sqlite3_bind_int64(payee_insert, 1, static_cast<int64_t>(n + 1));
                sqlite3_bind_text(payee_insert, 2, payee.data(), static_cast<int>(payee.size()), SQLITE_TRANSIENT);
                written = sqlite3_step(payee_insert) == SQLITE_DONE;
                sqlite3_reset(payee_insert);
                sqlite3_bind_int64(insert, 2, static_cast<int64_t>(n + 1));
            }
            written = written && sqlite3_step(insert) == SQLITE_DONE;
            sqlite3_reset(insert);
        }
        if (!written) ADD_FAILURE() << c.name << ": " << sqlite3_errmsg(db);
        sqlite3_finalize(payee_insert);
        sqlite3_finalize(insert);
        written = written && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        if (!written) return std::nullopt;

        TestApp app(dir);
        const std::string qif = dir.file("one.qif");
        write_file(qif, "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD01/05/2024\nT-12.50\nPCoffee\n^\n");
        const auto start = Clock::now();
        auto staged = app.call("import_stage_file", {{"path", qif}});
        const auto took = Clock::now() - start;
        if (!staged.ok) {
            ADD_FAILURE() << c.name << ": " << staged.text;
            return std::nullopt;
        }
        return took;
    };
    for (const auto& c : cases) {
        // As many candidates with everyday values, staged in the same run: a machine busy with other work slows
        // both alike, while a stall on chosen values takes many times the everyday time.
        const Case everyday{c.name + " (everyday values)", c.rows,
                            [](uint64_t n, int64_t& amount, std::string& payee) {
                                amount = -static_cast<int64_t>(n % 100000) - 1;
                                payee = "Payee " + std::to_string(n);
                            }};
        const auto reference = stage_time(everyday);
        const auto took = stage_time(c);
        ASSERT_TRUE(reference && took) << c.name;
        EXPECT_LT(*took, 4 * *reference + std::chrono::seconds(1)) << c.name;
    }
}

// Statements the page sends, each answered within the budget and a second.
class HostileInput : public ::testing::Test {
protected:
    static constexpr auto kBudget = std::chrono::seconds(2);

    void SetUp() override {
        ::setenv("VARNEL_SQL_TIMEOUT_MS", "2000", 1);
        app = std::make_unique<TestApp>(dir);
        ASSERT_EQ(migrate_to_newest(*app), "");
        raw = (*app->states().db->conn.lock())->raw();
    }
    void TearDown() override { ::unsetenv("VARNEL_SQL_TIMEOUT_MS"); }

    // The command's answer, stopped from outside if it would hold the connection for good.
    commands::Answer timed_call(const std::string& command, const json& args, Clock::duration& took) {
        std::promise<void> answered;
        std::thread watchdog([this, done = answered.get_future()] {
            if (done.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) sqlite3_interrupt(raw);
        });
        const auto start = Clock::now();
        auto answer = app->call(command, args);
        took = Clock::now() - start;
        answered.set_value();
        watchdog.join();
        return answer;
    }
    std::string scalar(const std::string& sql) {
        return query_text((*app->states().db->conn.lock())->raw(), sql);
    }

    TempDir dir;
    std::unique_ptr<TestApp> app;
    sqlite3* raw = nullptr;
};

TEST_F(HostileInput, StatementsEndWithinTheirBudget) {
    const std::string pattern_limit =
        "A LIKE or GLOB pattern in the query is longer than 24 bytes, the most a query may use here, so the query "
        "was stopped";
    const std::string length_limit =
        "A text or blob in the query would be longer than 4,194,304 bytes, the most a query may make here, so the "
        "query was stopped";
    const std::string stopped = "The query ran longer than 2 s and was stopped";
    const std::string qif = dir.file("a.qif");
    write_file(qif, "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD01/05/2024\nT-12.50\nPCoffee\n^\n");
    const std::string endless = "SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                "SELECT x FROM c)";
    // Two objects of 60,000 keys each, none shared.
    const std::string patch =
        "json_patch((WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 60000) "
        "SELECT json_group_object('a' || i, i) FROM r), (WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
        "FROM r WHERE i < 60000) SELECT json_group_object('b' || i, i) FROM r))";
    const std::string patch_refusal = db::kJsonPatchTooLarge;
    struct Case {
        std::string name, setup, command;
        json args;
        std::string failure;  // empty: answered ok
    };
    const Case cases[] = {
        // One LIKE or GLOB is one step of SQLite's machine, costing the text's length times the pattern's.
        {"LIKE", "", "db_query",
         q("SELECT printf('%.*c', 1000000, 'a') LIKE '%' || printf('%.*c', 4998, 'a') || 'b' AS m"), pattern_limit},
        {"GLOB", "", "db_query",
         q("SELECT printf('%.*c', 1000000, 'a') GLOB '*' || printf('%.*c', 4998, 'a') || 'b' AS m"), pattern_limit},
        {"text longer than the limit", "", "db_query", q("SELECT length(zeroblob(5000000)) AS n"), length_limit},
        {"LIKE at the limits, again and again", "", "db_query",
         q("WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r) SELECT count(*) AS n FROM r WHERE "
           "printf('%.*c', 4194304 - i % 2, 'a') LIKE '%' || printf('%.*c', 22, 'a') || 'b'"),
         stopped},
        // So is one instr, replace or trim, costing one text's length times the other's.
        {"instr", "", "db_query",
         q("SELECT instr(printf('%.*c', 1000000, 'a'), printf('%.*c', 500000, 'a') || 'b') AS n"), stopped},
        {"replace", "", "db_query",
         q("SELECT length(replace(printf('%.*c', 1000000, 'a'), printf('%.*c', 500000, 'a') || 'b', 'x')) AS n"),
         stopped},
        {"trim", "", "db_query",
         q("SELECT length(ltrim(printf('%.*c', 60000, 'a'), printf('%.*c', 60000, 'b') || 'a')) AS n"), stopped},
        // The bulk commit runs without the budget: a trigger of the page's must not fire in it.
        {"temporary trigger in the bulk commit",
         "CREATE TEMP TRIGGER spin AFTER INSERT ON main.transactions BEGIN " + endless + "; END", "import_qif_file",
         {{"path", qif}}, ""},
        // Nor in the undo of an import, whose text is the program's own: it too runs without the budget.
        {"temporary trigger in the undo of an import",
         "CREATE TEMP TRIGGER spin_undo AFTER UPDATE ON main.accounts BEGIN " + endless + "; END", "undo_import",
         {{"sql", bulk::batch_undo_sql("no such batch", 0)}}, ""},
        // One json_patch is one step, costing the two objects' keys multiplied, wherever the page sends it.
        {"json_patch", "", "db_query", q("SELECT length(" + patch + ") AS n"), patch_refusal},
        {"json_patch read together", "", "db_query_all",
         {{"stmts", json::array({q("SELECT 1 AS a"), q("SELECT length(" + patch + ") AS n")})}}, patch_refusal},
        {"json_patch in a script", "", "db_exec", {{"sql", "SELECT length(" + patch + ")"}}, patch_refusal},
    };
    for (const auto& c : cases) {
        if (!c.setup.empty()) {
            ASSERT_TRUE(app->call("db_exec", {{"sql", c.setup}}).ok) << c.name;
        }
        Clock::duration took{};
        auto answer = timed_call(c.command, c.args, took);
        EXPECT_EQ(answer.ok ? "" : answer.text, c.failure) << c.name;
        // Well past the budget for a machine busy with other builds, well short of the watchdog: a statement
        // the budget cannot stop is seen, a slow machine is not taken for one.
        EXPECT_LT(took, kBudget + std::chrono::seconds(6)) << c.name;
    }
    // The trigger was set aside, not lost; the program's own statements have their own limits again.
    EXPECT_EQ(scalar("SELECT count(*) FROM main.transactions"), "1");
    EXPECT_EQ(scalar("SELECT group_concat(name) FROM temp.sqlite_master WHERE type = 'trigger' AND name LIKE 'spin%'"),
              "spin,spin_undo");
    EXPECT_EQ(sqlite3_limit(raw, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1), 50000);
    EXPECT_GT(sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, -1), 4 * 1024 * 1024);
}

// The budget-aware instr, replace and trim answer what SQLite's own answer, type included.
TEST(HostileInputFunctions, AnswerAsSqlitesOwn) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX;
    auto ours = db::Connection::open(":memory:", flags);
    ASSERT_TRUE(ours.ok()) << ours.error();
    sqlite3* theirs = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &theirs), SQLITE_OK);
    const char* expressions[] = {
        "instr('abc', 'c')", "instr('a' || char(233) || 'bc', 'b')", "instr(x'616263', x'63')", "instr('abc', x'63')",
        "instr(123456, 45)", "instr(NULL, 'a')", "instr('a', NULL)", "instr('', '')", "instr('abc', '')",
        "instr('aaa', 'aaaa')", "instr(x'80414243', 'B')", "instr(x'41c3a942', x'42')", "instr(1.5, '.')",
        "replace('abcabc', 'b', 'XY')", "replace('aaaa', 'aa', 'b')", "replace('abc', '', 'z')",
        "replace(NULL, 'a', 'b')", "replace('abc', NULL, 'b')", "replace('abc', 'b', NULL)", "replace(123, 2, 9)",
        "replace(x'616263', 'b', 'z')", "replace(char(233, 116, 233), char(233), 'e')", "replace(5, 5, 5)",
        "trim('  a  ')", "ltrim('  a  ')", "rtrim('  a  ')", "trim('xxaxx', 'x')", "trim(char(233, 97, 233), char(233))",
        "trim('abc', '')", "trim(NULL)", "trim('abc', NULL)", "ltrim(12300, '0')", "rtrim(12300, '0')",
        "trim(x'41424241', 'A')", "trim('aXbYa', 'ab')", "rtrim(x'41c3a9a9', x'c3a9')", "ltrim(1.25, 1)",
        R"(json_patch('{"a":1,"b":2}', '{"b":null,"c":{"d":null,"e":3}}'))", R"(json_patch('[1,2]', '{"a":1}'))",
        R"(json_patch('{"a":{"x":1}}', '{"a":{"y":2},"z":[1]}'))", R"(json_patch(' { "a" : 1.50 } ', '{}'))",
        R"(json_patch('{"a":1,"a":2}', '{"a":3}'))", R"(json_patch(NULL, '{}'))", R"(json_patch('{}', NULL))",
        "json_patch(5, 6)", R"(json_object('k', json_patch('{}', '{"a":"é"}')))",
        R"(json_array(json_patch('{"a":1}', '{"b":2}'), '{}'))",
    };
    for (const char* e : expressions) {
        const std::string sql = std::string("SELECT typeof(") + e + ") || ':' || quote(" + e + ")";
        EXPECT_EQ(query_text((*ours)->raw(), sql), query_text(theirs, sql)) << e;
    }
    // A failure has SQLite's own text.
    for (const char* e : {R"(json_patch('{', '{}'))", R"(json_patch('{}', '[1,'))"}) {
        const std::string sql = std::string("SELECT ") + e;
        EXPECT_NE(sqlite3_exec((*ours)->raw(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << e;
        EXPECT_NE(sqlite3_exec(theirs, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << e;
        EXPECT_STREQ(sqlite3_errmsg((*ours)->raw()), sqlite3_errmsg(theirs)) << e;
    }
    sqlite3_close(theirs);
}

// A shipped migration is the program's own work, run without the budget: a trigger the page put on
// the table it rewrites is set aside for it (migration 12 marks a transaction with one split inline).
TEST_F(HostileInput, MigrationsFireNoTriggerOfThePages) {
    TempDir older;
    app = std::make_unique<TestApp>(older);
    raw = (*app->states().db->conn.lock())->raw();
    int64_t version = 0;
    for (const auto& script : schema::shipped_migrations()) {
        if (++version == 12) break;
        ASSERT_TRUE(app->call("db_migrate", {{"sql", script}, {"version", version}}).ok) << version;
    }
    ASSERT_TRUE(app->call("db_exec", {{"sql", "INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking');"
                                              "INSERT INTO categories (id, name) VALUES (1, 'Food');"
                                              "INSERT INTO transactions (id, account_id, date, amount) VALUES "
                                              "(1, 1, '2024-01-05', -500);"
                                              "INSERT INTO splits (txn_id, category_id, amount) VALUES (1, 1, -500);"
                                              "CREATE TEMP TRIGGER spin AFTER UPDATE ON main.transactions BEGIN "
                                              "SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                              "SELECT x + 1 FROM c) SELECT x FROM c); END"}})
                    .ok);
    Clock::duration took{};
    auto answer = timed_call("db_migrate", {{"sql", *schema::shipped_migration(12)}, {"version", 12}}, took);
    EXPECT_EQ(answer.ok ? "" : answer.text, "");
    EXPECT_LT(took, kBudget + std::chrono::seconds(1));
    EXPECT_EQ(scalar("PRAGMA user_version"), "12");
    EXPECT_EQ(scalar("SELECT inl FROM transactions WHERE id = 1"), "1");
    // Set aside, not lost, and held to the page's budget again.
    EXPECT_EQ(scalar("SELECT name FROM temp.sqlite_master WHERE type = 'trigger'"), "spin");
    EXPECT_EQ(app->failure("db_run", q("UPDATE transactions SET memo = 'x' WHERE id = 1")),
              "The query ran longer than 2 s and was stopped");
}

// Transaction control sent with reads together, spelled as SQLite reads it, opens
// the page's transaction on the shared connection, where its next write runs.
TEST_F(HostileInput, TransactionControlReadTogetherOpensThePagesTransaction) {
    for (const std::string begin : {"BEGIN\fTRANSACTION", "SAVEPOINT\fs"}) {
        json stmts = json::array({q("SELECT 1 AS a"), q(begin), q("SELECT 2 AS b"), q("SELECT 3 AS c")});
        ASSERT_TRUE(app->call("db_query_all", {{"stmts", stmts}}).ok) << begin;
        ASSERT_TRUE(app->call("db_run", q("INSERT INTO payees (name) VALUES ('kept only until the rollback')")).ok);
        EXPECT_EQ(app->failure("db_exec", {{"sql", "ROLLBACK"}}), "(no failure: null)") << begin;
        EXPECT_EQ(scalar("SELECT count(*) FROM payees"), "0") << begin;
    }
}

// The undo of an import deletes the accounts the import made and, by the schema's cascades, every row
// still in them: foreign keys the page switched off must not leave those rows behind, pointing nowhere.
TEST_F(HostileInput, UndoOfAnImportKeepsTheSchemasCascades) {
    const std::string qif = dir.file("b.qif");
    write_file(qif, "!Account\nNSavings\nTBank\n^\n!Type:Bank\nD01/05/2024\nT-12.50\nPCoffee\n^\n");
    const int64_t accounts_before = std::stoll(scalar("SELECT coalesce(max(id), 0) FROM accounts"));
    const int64_t rows_before = std::stoll(scalar("SELECT coalesce(max(id), 0) FROM transactions"));
    ASSERT_TRUE(app->call("import_qif_file", {{"path", qif}}).ok);
    const std::string batch = scalar("SELECT import_batch FROM transactions ORDER BY id DESC LIMIT 1");
    const std::string made = scalar("SELECT max(id) FROM accounts");
    ASSERT_TRUE(app->call("db_exec", {{"sql", "INSERT INTO transactions (account_id, date, amount) VALUES (" + made +
                                                  ", '2024-05-02', 700); PRAGMA foreign_keys = OFF"}})
                    .ok);
    bulk::CreatedAbove above;
    above.accounts = accounts_before;
    above.tags = above.payees = above.categories = above.securities = 1000000;
    auto undone = app->call("undo_import", {{"sql", bulk::commit_undo_script(batch, rows_before, above)}});
    ASSERT_TRUE(undone.ok) << undone.text;
    EXPECT_EQ(scalar("SELECT count(*) FROM accounts WHERE id = " + made), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM transactions WHERE account_id NOT IN (SELECT id FROM accounts)"), "0");
    // The page's setting is its own again.
    EXPECT_EQ(scalar("PRAGMA foreign_keys"), "0");
}

}  // namespace
}  // namespace brackwin::testing
