// The check of the data file opened at start, run beside the first reads: reads
// are answered while it runs, every write waits for it, the day's backup exists
// before the first change, and a failed check lets the file go and keeps
// refusing writes.
#include <gtest/gtest.h>
#include "state/lock_handles.hpp"

#include <chrono>
#include <fstream>
#include <future>

#include "commands/start_check.hpp"
#include "file_support.hpp"
#include "files/backups.hpp"
#include "sql_guard/guard.hpp"
#include "temp_data_file.hpp"
#include "test_support.hpp"

namespace {

using brackwin::files::CheckAt;
using brackwin::state::CheckState;
using brackwin::testing::q;
using brackwin::testing::TempDir;
using brackwin::testing::TestApp;
using nlohmann::json;
using namespace std::chrono_literals;

// A file at version 15 whose table t (three rows) is sound while the pages of a
// second table and its index, at the end of the file, are scribbled over.
void make_damaged_file(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE t(id INTEGER PRIMARY KEY, note TEXT);"
                           "INSERT INTO t(note) VALUES ('a'), ('b'), ('c');"
                           "CREATE TABLE junk (a TEXT); CREATE INDEX junk_a ON junk(a);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                           "INSERT INTO junk SELECT printf('row %08d', i) FROM n; PRAGMA user_version = 15;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(-3000, std::ios::end);
    const std::string junk(2000, '\x5A');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

std::future<brackwin::commands::Answer> call_later(TestApp& app, std::string name, json args) {
    return std::async(std::launch::async, [&app, name = std::move(name), args = std::move(args)] {
        return app.call(name, args);
    });
}

bool waiting(std::future<brackwin::commands::Answer>& answer) { return answer.wait_for(150ms) == std::future_status::timeout; }

json rows(TestApp& app, const std::string& sql) { return app.value("db_query", q(sql)); }

std::string daily_backup(const std::string& data_path) {
    return brackwin::files::backups_folder(data_path) + "/varnel-" + brackwin::files::today_utc_date() + ".sqlite3";
}

TEST(StartCheck, ReadsGoOnWhileEveryWriteWaitsForTheCheckAndTheBackup) {
    TempDir dir;
    const std::string path = dir.file("books.sqlite3");
    brackwin::testing::make_data_file(path, 15);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    TestApp app(dir, "books.sqlite3", CheckAt::Later);
    ASSERT_EQ(app.states().db->check.state(), CheckState::Pending);

    // Each kind of write waits: page SQL that writes the file, a migration, the typed meta commands.
    struct Write {
        const char* command;
        json args;
    } writes[] = {
        {"db_run", q("INSERT INTO t(note) VALUES ('run')")},
        {"db_exec", {{"sql", "INSERT INTO t(note) VALUES ('exec')"}}},
        {"db_batch", {{"stmts", json::array({q("INSERT INTO t(note) VALUES ('batch')")})}}},
        {"db_query", q("INSERT INTO t(note) VALUES ('query') RETURNING id")},
        {"meta_set", {{"key", "k"}, {"value", "v"}}},
        {"ensure_daily_backup", json::object()},
    };
    std::vector<std::future<brackwin::commands::Answer>> answers;
    for (const auto& w : writes) answers.push_back(call_later(app, w.command, w.args));
    for (size_t i = 0; i < answers.size(); ++i) EXPECT_TRUE(waiting(answers[i])) << writes[i].command;

    // Reads, and what only touches the connection's own temporary objects, are answered meanwhile.
    EXPECT_EQ(rows(app, "SELECT COUNT(*) AS n FROM t"), json::parse(R"([{"n":3}])"));
    EXPECT_EQ(app.value("db_exec", {{"sql", "CREATE TEMP TABLE pad (x); INSERT INTO pad VALUES (1);"}}), nullptr);
    EXPECT_EQ(rows(app, "PRAGMA user_version"), json::parse(R"([{"user_version":15}])"));
    EXPECT_FALSE(brackwin::testing::exists(daily_backup(path)));

    brackwin::commands::StartCheck check(app.handle());
    for (size_t i = 0; i < answers.size(); ++i) {
        auto answer = answers[i].get();
        EXPECT_TRUE(answer.ok) << writes[i].command << ": " << answer.text;
    }
    EXPECT_EQ(app.states().db->check.state(), CheckState::Passed);
    EXPECT_EQ(rows(app, "SELECT COUNT(*) AS n FROM t"), json::parse(R"([{"n":7}])"));

    // The backup was made before the first change: it holds the three rows only.
    sqlite3* copy = nullptr;
    ASSERT_EQ(sqlite3_open_v2(daily_backup(path).c_str(), &copy, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(brackwin::testing::query_text(copy, "SELECT COUNT(*) FROM t"), "3");
    sqlite3_close(copy);
}

TEST(StartCheck, ADamagedFileIsLetGoAndWritesStayRefused) {
    TempDir dir;
    const std::string path = dir.file("books.sqlite3");
    make_damaged_file(path);
    TestApp app(dir, "books.sqlite3", CheckAt::Later);

    // The first reads are answered from the file before the check has found anything.
    EXPECT_EQ(rows(app, "SELECT note FROM t ORDER BY id LIMIT 1"), json::parse(R"([{"note":"a"}])"));
    EXPECT_EQ(app.value("open_failure"), nullptr);
    auto write = call_later(app, "db_run", q("INSERT INTO t(note) VALUES ('lost')"));
    auto migration = call_later(app, "db_migrate", {{"sql", "SELECT 1"}, {"version", 16}});
    EXPECT_TRUE(waiting(write));

    {
        brackwin::commands::StartCheck check(app.handle());
        app.states().db->check.wait();
    }
    const auto failure = app.states().db->check.failure();
    EXPECT_EQ(failure.rfind("This data file failed SQLite quick_check (", 0), 0u) << failure;
    EXPECT_EQ(write.get().text, failure);
    EXPECT_EQ(migration.get().text, failure);
    // Later writes too; page SQL now meets the empty scratch file, which is held as well.
    EXPECT_EQ(app.failure("meta_set", {{"key", "k"}, {"value", "v"}}), failure);
    EXPECT_FALSE(app.call("db_run", q("INSERT INTO t(note) VALUES ('later')")).ok);
    EXPECT_EQ(rows(app, "SELECT COUNT(*) AS n FROM sqlite_master"), json::parse(R"([{"n":0}])"));

    // As after a failed open at start: the failure is reported, the page hears of it, the lock is free.
    const json pair = json::array({path, failure});
    EXPECT_EQ(app.value("open_failure"), pair);
    ASSERT_EQ(app.events().size(), 1u);
    EXPECT_EQ(app.events()[0].first, "open-failed");
    EXPECT_EQ(json::parse(app.events()[0].second), pair);
    EXPECT_TRUE(brackwin::testing::lock_is_free(path));
    EXPECT_FALSE(brackwin::testing::exists(daily_backup(path)));

    // The file was not touched: the row that waited is not in it.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(brackwin::testing::query_text(raw, "SELECT COUNT(*) FROM t"), "3");
    sqlite3_close(raw);
}

TEST(StartCheck, ClosingWhileTheCheckRunsInterruptsItAndWritesNothing) {
    TempDir dir;
    const std::string path = dir.file("books.sqlite3");
    brackwin::testing::make_data_file(path, 15, 200000);
    TestApp app(dir, "books.sqlite3", CheckAt::Later);
    auto write = call_later(app, "db_run", q("INSERT INTO t(note) VALUES ('lost')"));
    EXPECT_TRUE(waiting(write));
    {
        brackwin::commands::StartCheck check(app.handle());
        check.stop();
    }
    EXPECT_EQ(app.states().db->check.state(), CheckState::Failed);
    EXPECT_NE(write.get().text, "");
    EXPECT_TRUE(app.events().empty());
    EXPECT_EQ(app.value("open_failure"), nullptr);
    // No backup, and no half-made copy beside where it would be.
    EXPECT_EQ(brackwin::testing::folder_names(brackwin::files::backups_folder(path)), std::vector<std::string>{});
    EXPECT_EQ(rows(app, "SELECT COUNT(*) AS n FROM t"), json::parse(R"([{"n":200000}])"));
}

TEST(StartCheck, HeldConnectionRefusesEveryChangeToTheFileOnly) {
    TempDir dir;
    const std::string path = dir.file("books.sqlite3");
    brackwin::testing::make_data_file(path, 15);
    auto opened = brackwin::files::open_data_file(path, CheckAt::Later);
    ASSERT_TRUE(opened.ok()) << opened.error();
    sqlite3* db = opened->conn->raw();
    struct Case {
        const char* sql;
        bool refused;
    } cases[] = {
        {"SELECT COUNT(*) FROM t", false},
        {"PRAGMA foreign_keys = ON", false},
        {"CREATE TEMP TABLE pad (x)", false},
        {"INSERT INTO temp.pad VALUES (1)", false},
        {"CREATE TEMP TRIGGER pad_t AFTER INSERT ON main.t BEGIN INSERT INTO pad VALUES (2); END", false},
        {"BEGIN IMMEDIATE; ROLLBACK", false},
        {"INSERT INTO t(note) VALUES ('x')", true},
        {"UPDATE t SET note = 'y'", true},
        {"DELETE FROM main.t", true},
        {"CREATE TABLE u (x)", true},
        {"CREATE INDEX t_note ON t(note)", true},
        {"ALTER TABLE t ADD COLUMN z", true},
        {"DROP TABLE t", true},
        {"PRAGMA user_version = 16", true},
        {"PRAGMA wal_checkpoint", true},
        {"ANALYZE", true},
    };
    for (const auto& c : cases) {
        char* message = nullptr;
        int rc = sqlite3_exec(db, c.sql, nullptr, nullptr, &message);
        EXPECT_EQ(rc != SQLITE_OK, c.refused) << c.sql << ": " << (message ? message : "");
        if (c.refused) {
            EXPECT_EQ(opened->conn->authorizer().refusal(), std::string(brackwin::sql_guard::kHeldForCheck)) << c.sql;
        }
        sqlite3_free(message);
    }
    opened->conn->authorizer().hold_file_writes(false);
    EXPECT_EQ(sqlite3_exec(db, "INSERT INTO t(note) VALUES ('x')", nullptr, nullptr, nullptr), SQLITE_OK);
    brackwin::state::release_lock(opened->lock_fd);
}

}  // namespace
