// Input that was once trusted too far, through the real router: a data file's
// stored schema text, page statements that never end, paths that are no plain
// files or belong to the program, and answers that said more than was done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "file_support.hpp"
#include "files/backups.hpp"
#include "schema/migrations.hpp"
#include "schema/schema.hpp"
#include "temp_data_file.hpp"
#include "test_support.hpp"

namespace brackwin::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string refusal_of(const std::string& named) {
    return "This data file holds " + named +
           ", which Brackwin does not make; it could change your books unnoticed, so the file was not opened. "
           "Restore a backup made before the change, from the .backups folder next to the data file.";
}

// A data file at the newest schema with one account.
void make_books(const std::string& path) {
    run_sql(path, std::string(schema::kSchemaSql) + "INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', "
                                                    "'checking');");
}

// Rewrites the stored definition of `name` as the file's author could.
std::string tamper(const std::string& name, const std::string& new_sql_expr) {
    return "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = " + new_sql_expr + " WHERE name = '" + name +
           "'; PRAGMA writable_schema = OFF;";
}

// What a file must not be able to change behind the program's back.
std::string guarded_state(TestApp& app) {
    auto conn = app.states().db->conn.lock();
    return query_text((*conn)->raw(), "SELECT group_concat(key || '=' || value) FROM main.meta") + "|" +
           query_text((*conn)->raw(), "PRAGMA user_version");
}

TEST(UntrustedSchema, ObjectsWithTheProgramsNamesMustHaveItsText) {
    struct Case {
        std::string name, sql, named;  // named empty: the file opens
    };
    const std::string appended = "'; INSERT OR REPLACE INTO meta (key, value) VALUES (''x'', ''y''); "
                                 "PRAGMA user_version = 99'";
    const Case cases[] = {
        {"index with statements after it", tamper("transactions_account_date", "sql || " + appended),
         "an index named \"transactions_account_date\" (at schema version 19)"},
        {"table with statements after it", tamper("transactions", "sql || '; ATTACH ''elsewhere.db'' AS x'"),
         "a table named \"transactions\" (at schema version 19)"},
        {"view that doubles amounts",
         tamper("all_splits", "replace(sql, 'memo, amount FROM splits', 'memo, 2 * amount FROM splits')"),
         "a view named \"all_splits\" (at schema version 19)"},
        {"index with a clause of its own", tamper("splits_txn", "replace(sql, '(txn_id)', '(txn_id) WHERE 0')"),
         "an index named \"splits_txn\" (at schema version 19)"},
        // Only white space differs: the same definition.
        {"white space only", tamper("splits", "replace(replace(sql, char(10), ' '), '  ', ' ')"), ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("tampered.sqlite3");
        make_books(path);
        run_sql(path, c.sql);
        TestApp app(dir, "current.sqlite3");
        const std::string expected = c.named.empty() ? "" : refusal_of(c.named);
        auto answer = app.call("db_switch", {{"mode", "open"}, {"path", path}});
        EXPECT_EQ(answer.ok ? "" : answer.text, expected) << c.name;
        if (c.named.empty()) continue;
        // At start it is refused the same way, and a restore of it is too.
        TempDir start_dir;
        fs::copy_file(path, start_dir.file("books.sqlite3"));
        TestApp started(start_dir);
        EXPECT_EQ(started.value("open_failure"), json::array({start_dir.file("books.sqlite3"), expected})) << c.name;
        EXPECT_EQ(app.failure("restore_backup", {{"backupPath", path}, {"newPath", dir.file("restored.sqlite3")}}),
                  expected)
            << c.name;
    }
}

// A file at any version the program's migrations pass through opens, before the page migrates it.
TEST(UntrustedSchema, EveryShippedVersionOpens) {
    TempDir dir;
    TestApp app(dir, "current.sqlite3");
    const auto scripts = schema::shipped_migrations();
    for (size_t version = 1; version <= scripts.size(); ++version) {
        const std::string path = dir.file("v" + std::to_string(version) + ".sqlite3");
        for (size_t i = 0; i < version; ++i) run_sql(path, scripts[i]);
        run_sql(path, "PRAGMA user_version = " + std::to_string(version) + ";");
        EXPECT_TRUE(app.call("db_switch", {{"mode", "open"}, {"path", path}}).ok) << version;
    }
}

// A stored index or table text changed while the file is open is never run by a
// bulk import: the import stops, and nothing the text held happened.
TEST(UntrustedSchema, BulkImportsRunOnlyTheProgramsOwnDefinitions) {
    ::setenv("VARNEL_IMPORT_SHARDS", "2", 1);
    const std::string appended = "'; INSERT OR REPLACE INTO meta (key, value) VALUES (''x'', ''y''); "
                                 "PRAGMA user_version = 99'";
    struct Case {
        std::string sql;
        bool refused;  // else the import goes on without the text
    };
    const Case cases[] = {
        {tamper("splits_txn", "sql || " + appended), true},
        {tamper("transactions", "sql || '; ATTACH ''file:written.db?vfs=unix'' AS x; CREATE TABLE x.t (a)'"), false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        TestApp app(dir);
        ASSERT_EQ(migrate_to_newest(app), "");
        const std::string before = guarded_state(app);
        run_sql(dir.file("books.sqlite3"), c.sql + "PRAGMA schema_version = 1000;");
        std::string records = "!Account\nNChecking\nTBank\n^\n!Type:Bank\n";
        for (int i = 0; i < 20'500; ++i) records += "D01/05/2024\nT-1.00\nPPayee " + std::to_string(i % 50) + "\n^\n";
        const std::string qif = dir.file("big.qif");
        write_file(qif, records);
        auto answer = app.call("import_qif_file", {{"path", qif}});
        if (c.refused) {
            EXPECT_NE(answer.text.find("is not Brackwin's own"), std::string::npos) << answer.text;
        }
        EXPECT_EQ(guarded_state(app), before) << c.sql;
        EXPECT_FALSE(exists(dir.file("written.db")));
        EXPECT_FALSE(fs::exists(fs::current_path() / "written.db"));
    }
    ::unsetenv("VARNEL_IMPORT_SHARDS");
}

// Every statement the page supplies, or that runs the page's own triggers, has a
// time budget; past it the statement stops, its command's work is taken back,
// and the next command is answered.
class Runaway : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VARNEL_SQL_TIMEOUT_MS", "150", 1);
        app = std::make_unique<TestApp>(dir);
        ASSERT_EQ(migrate_to_newest(*app), "");
        // Four copies of a thousand rows: a join with no end in sight.
        ASSERT_TRUE(app->call("db_exec", {{"sql", "CREATE TEMP TABLE nums (n); WITH RECURSIVE r(n) AS (SELECT 1 UNION "
                                                  "ALL SELECT n + 1 FROM r WHERE n < 1000) INSERT INTO nums "
                                                  "SELECT n FROM r"}})
                        .ok);
    }
    void TearDown() override { ::unsetenv("VARNEL_SQL_TIMEOUT_MS"); }
    TempDir dir;
    std::unique_ptr<TestApp> app;
};

constexpr const char* kEndless = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r";
constexpr const char* kSlowTrigger =
    "CREATE TEMP TRIGGER slow AFTER INSERT ON main.%s BEGIN SELECT count(*) FROM temp.nums a, temp.nums b, "
    "temp.nums c, temp.nums d; END";

std::string slow_trigger_on(const std::string& table) {
    std::string sql = kSlowTrigger;
    sql.replace(sql.find("%s"), 2, table);
    return sql;
}

TEST_F(Runaway, StatementsStopAtTheirBudget) {
    const std::string stopped = "The query ran longer than 0.15 s and was stopped";
    const json empty = json::array();
    struct Case {
        std::string name, setup, command;
        json args;
    };
    const json payload = {{"payees", json::array({{{"id", 7}, {"name", "Slow"}}})}, {"tags", empty},
                          {"transactions", empty}, {"splits", empty}, {"txn_tags", empty}, {"inv_txns", empty}};
    const Case cases[] = {
        {"db_query", "", "db_query", q(kEndless)},
        {"db_run", "", "db_run", q(kEndless)},
        {"db_exec", "", "db_exec", {{"sql", kEndless}}},
        {"db_query_all", "", "db_query_all", {{"stmts", json::array({q("SELECT 1"), q(kEndless), q("SELECT 2")})}}},
        {"db_batch, its own transaction rolled back", "", "db_batch",
         {{"stmts", json::array({q("INSERT INTO payees (id, name) VALUES (7, 'Slow')"), q(kEndless)})}}},
        {"meta_set through a trigger", slow_trigger_on("meta"), "meta_set", {{"key", "k"}, {"value", "v"}}},
        {"import_rows through a trigger", slow_trigger_on("payees"), "import_rows", {{"payload", payload}}},
    };
    for (const auto& c : cases) {
        if (!c.setup.empty()) {
            ASSERT_TRUE(app->call("db_exec", {{"sql", c.setup}}).ok) << c.name;
        }
        EXPECT_EQ(app->failure(c.command, c.args), stopped) << c.name;
        // The lock is free, no transaction is left open, and nothing was written.
        EXPECT_EQ(app->value("db_query", q("SELECT (SELECT count(*) FROM payees) + (SELECT count(*) FROM meta WHERE "
                                            "key = 'k') AS n")),
                  json::parse(R"([{"n":0}])"))
            << c.name;
        EXPECT_TRUE(app->call("db_exec", {{"sql", "BEGIN"}}).ok) << c.name;
        EXPECT_TRUE(app->call("db_exec", {{"sql", "COMMIT"}}).ok) << c.name;
        if (!c.setup.empty()) {
            exec(*app, "DROP TRIGGER temp.slow");
        }
    }
}

// The back end's own reads never go through a view of the page's in place of a
// table of the file: an import is refused while one hides a table.
TEST_F(Runaway, ImportsReadNoViewOfThePagesInPlaceOfTheFiles) {
    ASSERT_TRUE(app->call("db_exec", {{"sql", "CREATE TEMP VIEW accounts AS SELECT a.n AS id, 'x' AS name FROM "
                                              "temp.nums a, temp.nums b, (SELECT n FROM temp.nums WHERE n <= 20) c "
                                              "WHERE a.n + b.n + c.n < 0"}})
                    .ok);
    const std::string qif = dir.file("a.qif");
    write_file(qif, "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD01/05/2024\nT-12.50\nPCoffee\n^\n");
    const std::string hidden = "A temporary view named \"accounts\" hides the data file's own, so the import was not "
                               "started. Reload the page and try again.";
    EXPECT_EQ(app->failure("import_qif_file", {{"path", qif}}), hidden);
    EXPECT_EQ(app->failure("import_stage_file", {{"path", qif}}), hidden);
    exec(*app, "DROP VIEW temp.accounts");
    EXPECT_TRUE(app->call("import_qif_file", {{"path", qif}}).ok);
}

// A named pipe, anywhere a command expects a file, is refused at once: nothing
// writes to it, so a reader would wait for ever. The watchdog unblocks a reader
// that waits, so a fault fails the test instead of hanging it.
TEST(UntrustedPaths, NamedPipesAreNoFiles) {
    TempDir dir;
    TestApp app(dir);
    ASSERT_EQ(migrate_to_newest(app), "");
    const std::string pipe = dir.file("pipe.sqlite3");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink(pipe, dir.file("link.sqlite3"));
    fs::create_directory(dir.file("Quicken.quicken"));
    ASSERT_EQ(::mkfifo(dir.file("Quicken.quicken/data").c_str(), 0600), 0);
    struct Case {
        std::string command;
        json args;
        std::string pipe;
    };
    const Case cases[] = {
        {"qm_snapshot", {{"path", pipe}}, pipe},
        {"qm_snapshot", {{"path", dir.file("link.sqlite3")}}, pipe},
        {"qm_snapshot", {{"path", dir.file("Quicken.quicken")}}, dir.file("Quicken.quicken/data")},
        {"db_switch", {{"mode", "open"}, {"path", pipe}}, pipe},
        {"db_switch", {{"mode", "open"}, {"path", dir.file("link.sqlite3")}}, pipe},
        {"restore_backup", {{"backupPath", pipe}, {"newPath", dir.file("restored.sqlite3")}}, pipe},
    };
    for (const auto& c : cases) {
        auto answer = std::async(std::launch::async, [&] { return app.call(c.command, c.args); });
        const bool answered = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!answered) {
            int fd = ::open(c.pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
        EXPECT_TRUE(answered) << c.command << " " << c.args.dump();
        const commands::Answer got = answer.get();
        EXPECT_FALSE(got.ok) << c.command;
        EXPECT_NE(got.text.find("not"), std::string::npos) << got.text;
    }
    EXPECT_FALSE(exists(dir.file("restored.sqlite3")));
}

TEST(UntrustedPaths, ExportsStayOutOfTheProgramsOwnFiles) {
    TempDir dir;
    TestApp app(dir);
    ASSERT_EQ(migrate_to_newest(app), "");
    ASSERT_TRUE(app.call("ensure_daily_backup").ok);
    const std::string backup = dir.file("books.sqlite3.backups/varnel-" + files::today_utc_date() + ".sqlite3");
    ASSERT_TRUE(exists(backup));
    const std::string pipe = dir.file("pipe.csv");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    write_file(dir.file("quicken.sqlite3"), "");
    run_sql(dir.file("quicken.sqlite3"), "CREATE TABLE ZACCOUNT (Z_PK INTEGER);");
    auto copy = app.value("qm_snapshot", {{"path", dir.file("quicken.sqlite3")}});
    ASSERT_TRUE(copy.is_string()) << copy.dump();
    fs::create_directories(dir.file("data"));
    const std::string targets[] = {pipe,
                                   backup,
                                   dir.file("books.sqlite3.backups/new.csv"),
                                   dir.file("data/recent.json"),
                                   copy.get<std::string>(),
                                   "relative.csv"};
    for (const auto& target : targets) {
        const bool existed = exists(target);
        const std::string before = existed && target != pipe ? read_file(target) : "";
        EXPECT_FALSE(app.call("write_text_file", {{"path", target}, {"contents", "a,b\n"}}).ok) << target;
        EXPECT_EQ(exists(target), existed) << target;
        if (existed && target != pipe) {
            EXPECT_EQ(read_file(target), before) << target;
        }
    }
    struct stat st;
    ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(fs::exists(fs::current_path() / "relative.csv"));
    // A day's copy that no longer passes its check is made again.
    write_file(backup, "not a database any more");
    ASSERT_TRUE(app.call("ensure_daily_backup").ok);
    EXPECT_EQ(app.value("list_backups", {{"dbPath", dir.file("books.sqlite3")}})[0]["integrity"], "ok");
}

// Files that differ only in their extension each have their lock and backups;
// copies kept under the earlier folder name are still listed.
TEST(UntrustedPaths, LocksAndBackupsBelongToTheWholeFileName) {
    TempDir dir;
    make_books(dir.file("books.db"));
    make_books(dir.file("books.sqlite3"));
    fs::create_directory(dir.file("books.backups"));
    fs::copy_file(dir.file("books.db"), dir.file("books.backups/varnel-2020-01-01.sqlite3"));
    TestApp app(dir, "books.db");
    TestApp other(dir, "books.sqlite3");
    EXPECT_EQ(other.value("open_failure"), json(nullptr));
    ASSERT_TRUE(other.call("ensure_daily_backup").ok);
    const std::string today = "varnel-" + files::today_utc_date() + ".sqlite3";
    EXPECT_TRUE(exists(dir.file("books.db.backups/" + today)));
    EXPECT_TRUE(exists(dir.file("books.sqlite3.backups/" + today)));
    EXPECT_TRUE(exists(dir.file("books.db.lock")));
    EXPECT_TRUE(exists(dir.file("books.sqlite3.lock")));
    std::vector<std::string> listed;
    for (const auto& entry : app.value("list_backups", {{"dbPath", dir.file("books.db")}})) listed.push_back(entry["name"]);
    EXPECT_EQ(listed, (std::vector<std::string>{today, "varnel-2020-01-01.sqlite3"}));
}

TEST(UntrustedPaths, NewFilesNeverTakeSqlitesOwnNamesOrRelativePaths) {
    TempDir dir;
    TestApp app(dir);
    ASSERT_EQ(migrate_to_newest(app), "");
    const std::string books = dir.file("books.sqlite3");
    ASSERT_TRUE(app.call("ensure_daily_backup").ok);
    const std::string backup = dir.file("books.sqlite3.backups/varnel-" + files::today_utc_date() + ".sqlite3");
    for (const std::string suffix : {"-journal", "-wal", "-shm"}) {
        const std::string target = dir.file("other.sqlite3" + suffix);
        const std::string side_refusal =
            "\"" + target +
            "\" ends as the files SQLite keeps beside a data file are named (-journal, -wal, -shm), and SQLite would "
            "take a copy there for one of them. Choose another name.";
        EXPECT_EQ(app.failure("db_switch", {{"mode", "saveas"}, {"path", target}}), side_refusal);
        EXPECT_EQ(app.failure("restore_backup", {{"backupPath", backup}, {"newPath", target}}), side_refusal);
        // Even where the name is taken, the reason given is the name.
        EXPECT_NE(app.failure("db_switch", {{"mode", "saveas"}, {"path", books + suffix}}).find("ends as the files"),
                  std::string::npos);
        EXPECT_FALSE(exists(target));
    }
    EXPECT_EQ(app.failure("restore_backup", {{"backupPath", backup}, {"newPath", "restored.sqlite3"}}),
              "\"restored.sqlite3\" is not a full path. Choose the data file again.");
    EXPECT_FALSE(fs::exists(fs::current_path() / "restored.sqlite3"));
    EXPECT_EQ(app.value("db_path"), books);
}

// A restore cut short leaves its partial copy; the next start removes it.
TEST(UntrustedPaths, ARestoreCutShortLeavesNothingAtTheNextStart) {
    TempDir dir;
    fs::create_directories(dir.file("data"));
    const std::string target = dir.file("restored.sqlite3");
    const std::string partial = dir.file(".restored.sqlite3.4242-1.partial");
    write_file(partial, "half a copy");
    write_file(partial + "-journal", "");
    write_file(dir.file(".other.sqlite3.4242-1.partial"), "not ours");
    write_file(dir.file("data/restore-in-progress"), target + '\0' + partial);
    TestApp app(dir);
    EXPECT_FALSE(exists(partial));
    EXPECT_FALSE(exists(partial + "-journal"));
    EXPECT_FALSE(exists(dir.file("data/restore-in-progress")));
    EXPECT_TRUE(exists(dir.file(".other.sqlite3.4242-1.partial")));
}

// Answers that once said more than was done.
TEST(WrongAnswers, RefusedTextsAndSkippedWritesAreSaidSo) {
    TempDir dir;
    TestApp app(dir);
    ASSERT_EQ(migrate_to_newest(app), "");
    // A text refused for its second statement is refused every time.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(app.failure("db_query", q("SELECT 1 AS a; SELECT 2 AS b")), "Multiple statements provided") << i;
    // A page trigger that quietly skips the write.
    ASSERT_TRUE(app.call("db_exec", {{"sql", "CREATE TEMP TRIGGER skip BEFORE INSERT ON main.meta BEGIN SELECT "
                                             "RAISE(IGNORE); END"}})
                    .ok);
    EXPECT_FALSE(app.call("meta_set", {{"key", "base_currency"}, {"value", "EUR"}}).ok);
    exec(app, "DROP TRIGGER temp.skip");
    EXPECT_TRUE(app.call("meta_set", {{"key", "base_currency"}, {"value", "EUR"}}).ok);
}

// Statements sent together: transaction control and pragmas act on the shared
// connection, and no lane keeps an old view of the file.
TEST(WrongAnswers, ReadsTogetherAnswerForTheSharedConnection) {
    TempDir dir;
    TestApp app(dir);
    exec(app, "PRAGMA foreign_keys = ON; CREATE TABLE t (a);");
    auto together = [&](const std::vector<std::string>& sqls) {
        json stmts = json::array();
        for (const auto& sql : sqls) stmts.push_back(q(sql));
        return app.value("db_query_all", {{"stmts", stmts}});
    };
    std::vector<std::string> counts(16, "SELECT count(*) AS n FROM t");
    std::vector<std::string> with_begin = counts;
    with_begin[1] = "BEGIN";
    together(with_begin);
    (void)app.call("db_exec", {{"sql", "COMMIT"}});
    together(counts);
    app.value("db_exec", {{"sql", "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 201) "
                                  "INSERT INTO t SELECT n FROM r"}});
    const json answers = together(counts);
    for (const auto& rows : answers) EXPECT_EQ(rows, json::parse(R"([{"n":201}])"));
    const json settings = together(std::vector<std::string>(16, "PRAGMA foreign_keys"));
    for (const auto& rows : settings) EXPECT_EQ(rows, json::parse(R"([{"foreign_keys":1}])"));
}

}  // namespace
}  // namespace brackwin::testing
