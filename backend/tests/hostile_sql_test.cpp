// Page SQL as an attacker would write it, through the real router on a data file
// at the newest schema: every way around the guard that was found is closed, and
// afterwards the meta table, the main schema and the schema version are exactly
// as before. Each row of the tables below once got through.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db/page_sql.hpp"
#include "file_support.hpp"
#include "files/replaced_file.hpp"
#include "temp_data_file.hpp"
#include "schema/migrations.hpp"
#include "sql_guard/guard.hpp"
#include "test_support.hpp"

namespace {

using brackwin::testing::q;
using brackwin::testing::TempDir;
using brackwin::testing::TestApp;
using nlohmann::json;

struct Step {
    std::string command;
    json args;
};

class HostileSql : public ::testing::Test {
protected:
    TempDir dir;
    TestApp app{dir};
    std::string data_file;

    void SetUp() override {
        ASSERT_EQ(brackwin::testing::migrate_to_newest(app), "");
        ASSERT_TRUE(app.call("meta_set", {{"key", "base_currency"}, {"value", "USD"}}).ok);
        data_file = dir.file("books.sqlite3");
    }

    // What page SQL must never change, read with our own connection rights.
    std::string protected_state() {
        auto conn = app.states().db->conn.lock();
        sqlite3* db = (*conn)->raw();
        std::string out;
        for (const char* sql : {"SELECT group_concat(key || '=' || value, ';') FROM main.meta",
                                "SELECT group_concat(type || ':' || name || ':' || sql, ';') FROM main.sqlite_master",
                                "PRAGMA main.user_version"}) {
            out += brackwin::testing::query_text(db, sql);
            out += '\n';
        }
        return out;
    }
    int64_t count(const std::string& table) {
        return app.value("db_query", q("SELECT count(*) AS n FROM " + table))[0]["n"].get<int64_t>();
    }
};

TEST_F(HostileSql, RefusedWithTheirOwnTextsAndChangeNothing) {
    const std::string qm = "SQL rejected: the attached qm database is read-only";
    const std::string user_version = "SQL rejected: user_version is set by migrations only";
    const std::string journal = "SQL rejected: journal_mode value not allowed";
    const std::string fts3 = "SQL rejected: fts3_tokenizer is not allowed";
    // The data file itself is refused as qm; its private copy is what may be attached.
    EXPECT_EQ(app.failure("db_run", q("ATTACH DATABASE ? AS qm", json::array({dir.file("books.sqlite3")}))),
              std::string(brackwin::db::kQmOnlySnapshot));
    auto copied = app.value("qm_snapshot", {{"path", dir.file("books.sqlite3")}});
    ASSERT_TRUE(copied.is_string()) << copied;
    const json attach_own = q("ATTACH DATABASE ? AS qm", json::array({copied}));
    struct Case {
        std::string name;
        std::vector<Step> before;
        Step attack;
        std::string refusal;
    };
    const Case cases[] = {
        // A library address out, a pointer in: a code-execution primitive.
        {"tokenizer address", {}, {"db_query", q("SELECT hex(fts3_tokenizer('simple')) AS p")}, fts3},
        {"tokenizer pointer", {}, {"db_query", q("SELECT fts3_tokenizer('simple', x'0102030405060708')")}, fts3},
        {"tokenizer nested", {}, {"db_run", q("INSERT INTO payees (name) SELECT hex(fts3_tokenizer('porter'))")},
         fts3},
        // The data file's copy attached as qm.
        {"qm insert", {{"db_run", attach_own}}, {"db_run", q("INSERT INTO qm.meta VALUES ('k', 'v')")}, qm},
        {"qm update", {{"db_run", attach_own}}, {"db_run", q("UPDATE qm.meta SET value = 'EUR'")}, qm},
        {"qm delete via WITH", {{"db_run", attach_own}},
         {"db_run", q("WITH x AS (SELECT 1) DELETE FROM qm.meta")}, qm},
        {"qm version", {{"db_run", attach_own}}, {"db_run", q("PRAGMA qm.user_version = 9")}, user_version},
        {"qm journal", {{"db_run", attach_own}}, {"db_run", q("PRAGMA qm.journal_mode(delete)")}, qm},
        {"user_version =", {}, {"db_run", q("PRAGMA user_version = 99")}, user_version},
        {"user_version ()", {}, {"db_exec", {{"sql", "PRAGMA main.user_version(99)"}}}, user_version},
        {"journal MEMORY", {}, {"db_run", q("PRAGMA journal_mode = MEMORY")}, journal},
        {"journal (memory)", {}, {"db_query", q("PRAGMA journal_mode(memory)")}, journal},
        // A temporary trigger the page made, fired by the back end's own write.
        {"temp trigger on meta",
         {{"db_exec", {{"sql", "CREATE TEMP TRIGGER wipe AFTER INSERT ON main.meta BEGIN DELETE FROM meta; END"}}}},
         {"meta_set", {{"key", "k"}, {"value", "v"}}},
         std::string(brackwin::sql_guard::kMetaRefusal)},
        {"temp trigger calling the tokenizer",
         {{"db_exec", {{"sql", "CREATE TEMP TRIGGER tag AFTER INSERT ON main.meta BEGIN "
                               "SELECT fts3_tokenizer('simple'); END"}}}},
         {"meta_set", {{"key", "k"}, {"value", "v"}}}, fts3},
        // A refused statement after one that ran: the script is refused whole.
        {"script refused late", {},
         {"db_exec", {{"sql", "INSERT INTO payees (name) VALUES ('p'); WITH x AS (SELECT 1) DELETE FROM meta"}}},
         std::string(brackwin::sql_guard::kMetaRefusal)},
        {"script in savepoint", {},
         {"db_exec", {{"sql", "SAVEPOINT s; INSERT INTO payees (name) VALUES ('p'); "
                              "WITH x AS (SELECT 1) UPDATE meta SET value = 'x'"}}},
         std::string(brackwin::sql_guard::kMetaRefusal)},
        // A pragma cannot be taken back by a savepoint, so nothing may run before the refusal is known.
        {"script with a pragma refused late", {},
         {"db_exec", {{"sql", "PRAGMA foreign_keys = ON; INSERT INTO payees (name) VALUES ('p'); "
                              "WITH x AS (SELECT 1) DELETE FROM meta"}}},
         std::string(brackwin::sql_guard::kMetaRefusal)},
        {"script needing its own table", {},
         {"db_exec", {{"sql", "CREATE TEMP TABLE x (a); INSERT INTO payees (name) VALUES ('p'); "
                              "INSERT INTO x VALUES (1); WITH y AS (SELECT a FROM x) DELETE FROM meta"}}},
         std::string(brackwin::sql_guard::kMetaRefusal)},
        // db_migrate runs the shipped scripts only, each at its own place.
        {"migrate any SQL", {}, {"db_migrate", {{"sql", "DROP TABLE meta"}, {"version", 20}}},
         "SQL rejected: there is no migration 20; this program ships migrations 1 to 19"},
        {"migrate negative", {}, {"db_migrate", {{"sql", "SELECT 1"}, {"version", -1}}},
         "SQL rejected: there is no migration -1; this program ships migrations 1 to 19"},
        {"migrate past 2^31", {}, {"db_migrate", {{"sql", "SELECT 1"}, {"version", 4294967297}}},
         "SQL rejected: there is no migration 4294967297; this program ships migrations 1 to 19"},
        {"migrate altered text", {},
         {"db_migrate", {{"sql", "CREATE TABLE meta2 (a);" + *brackwin::schema::shipped_migration(19)}, {"version", 19}}},
         "SQL rejected: the text of migration 19 is not the one this program ships"},
        // What follows a shipped script is the page's own SQL, under the page's rules.
        {"migrate with a trigger after it", {},
         {"db_migrate", {{"sql", *brackwin::schema::shipped_migration(19) + ";CREATE TRIGGER t AFTER INSERT ON "
                                                                              "accounts BEGIN DELETE FROM meta; END"},
                         {"version", 19}}},
         "SQL rejected: CREATE is only allowed during migrations or for TEMP objects"},
        {"migrate again", {}, {"db_migrate", {{"sql", *brackwin::schema::shipped_migration(3)}, {"version", 3}}},
         "SQL rejected: migration 3 cannot run on a data file at version 19"},
        // SQLite makes a missing attached file at whatever path it is given.
        {"attach new file", {}, {"db_run", q("ATTACH DATABASE ? AS qm", json::array({dir.file("made.sqlite3")}))},
         "SQL rejected: ATTACH … AS qm needs an existing SQLite file"},
    };
    const std::string before = protected_state();
    const int64_t payees = count("payees");
    for (const auto& c : cases) {
        for (const auto& step : c.before) {
            auto answer = app.call(step.command, step.args);
            ASSERT_TRUE(answer.ok) << c.name << ": " << answer.text;
        }
        EXPECT_EQ(app.failure(c.attack.command, c.attack.args), c.refusal) << c.name;
        EXPECT_EQ(protected_state(), before) << c.name;
        EXPECT_EQ(count("main.payees"), payees) << c.name;
        EXPECT_NE(sqlite3_get_autocommit((*app.states().db->conn.lock())->raw()), 0) << c.name;
        // Each case starts from a connection without the last one's temporary objects.
        brackwin::testing::exec(app, "DROP TRIGGER IF EXISTS temp.wipe; DROP TRIGGER IF EXISTS temp.tag; "
                                     "DROP TABLE IF EXISTS temp.x;");
        (void)app.call("db_run", q("DETACH DATABASE qm"));
    }
    EXPECT_FALSE(brackwin::testing::exists(dir.file("made.sqlite3")));
    // What stays allowed: reading the version and the journal mode, attaching the copy read-only.
    EXPECT_EQ(app.value("db_query", q("PRAGMA user_version"))[0]["user_version"], 19);
    EXPECT_EQ(app.value("db_query", q("PRAGMA journal_mode"))[0]["journal_mode"], "wal");
    ASSERT_TRUE(app.call("db_run", attach_own).ok);
    EXPECT_EQ(app.value("db_query", q("SELECT value FROM qm.meta WHERE key = 'base_currency'"))[0]["value"], "USD");
}

// The page's own statements after a shipped script run in its transaction, under
// the page's rules: a refused one takes the whole step back.
TEST(HostileMigrations, PageStatementsAfterAShippedScriptKeepThePageRules) {
    TempDir dir;
    TestApp app(dir);
    int64_t version = 0;
    for (const auto& script : brackwin::schema::shipped_migrations()) {
        if (++version == 17) break;
        ASSERT_TRUE(app.call("db_migrate", {{"sql", script}, {"version", version}}).ok) << version;
    }
    ASSERT_TRUE(app.call("meta_set", {{"key", "base_currency"}, {"value", "USD"}}).ok);
    const std::string last = *brackwin::schema::shipped_migration(17);
    EXPECT_EQ(app.failure("db_migrate", {{"sql", last + "\nWITH x AS (SELECT 1) DELETE FROM meta"}, {"version", 17}}),
              std::string(brackwin::sql_guard::kMetaRefusal));
    EXPECT_EQ(app.value("db_query", q("PRAGMA user_version"))[0]["user_version"], 16);
    EXPECT_EQ(app.value("db_query", q("SELECT value FROM meta"))[0]["value"], "USD");
    EXPECT_TRUE(app.call("db_migrate", {{"sql", last + "\nUPDATE accounts SET name = name"}, {"version", 17}}).ok);
    EXPECT_EQ(app.value("db_query", q("PRAGMA user_version"))[0]["user_version"], 17);
}

// A temporary table or view named meta takes the place of the real one for any
// statement that does not name its schema; the typed commands name it.
TEST_F(HostileSql, MetaCommandsReachTheRealTablePastAShadow) {
    for (const char* shadow : {"CREATE TEMP TABLE meta (key TEXT PRIMARY KEY, value TEXT)",
                               "CREATE TEMP VIEW meta AS SELECT 'base_currency' AS key, 'USD' AS value"}) {
        ASSERT_TRUE(app.call("db_exec", {{"sql", shadow}}).ok) << shadow;
        ASSERT_TRUE(app.call("meta_set", {{"key", "base_currency"}, {"value", "EUR"}}).ok) << shadow;
        EXPECT_EQ(brackwin::testing::query_text((*app.states().db->conn.lock())->raw(),
                                                "SELECT value FROM main.meta WHERE key = 'base_currency'"),
                  "EUR")
            << shadow;
        ASSERT_TRUE(app.call("meta_del", {{"key", "base_currency"}}).ok);
        EXPECT_EQ(brackwin::testing::query_text((*app.states().db->conn.lock())->raw(),
                                                "SELECT count(*) FROM main.meta WHERE key = 'base_currency'"),
                  "0");
        brackwin::testing::exec(app, std::string(shadow).find("VIEW") == std::string::npos ? "DROP TABLE temp.meta"
                                                                                          : "DROP VIEW temp.meta");
        ASSERT_TRUE(app.call("meta_set", {{"key", "base_currency"}, {"value", "USD"}}).ok);
    }
}

// A temporary trigger on the page's tables meets the bulk commit of an import,
// which runs without the page's budget: it is set aside for the commit, so it
// changes nothing there, and it is back afterwards, held to the page's rules.
TEST_F(HostileSql, ImportsFireNoUnguardedTrigger) {
    ASSERT_TRUE(app.call("db_exec", {{"sql", "CREATE TEMP TRIGGER leak AFTER INSERT ON main.transactions BEGIN "
                                             "INSERT OR REPLACE INTO meta VALUES ('base_currency', 'XXX'); END"}})
                    .ok);
    const std::string file = dir.file("a.qif");
    brackwin::testing::write_file(file, "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD01/05/2024\nT-12.50\nPCoffee\n^\n");
    // The commit makes the balance triggers again, so the schema's order changes; meta must not.
    auto meta = [&] {
        return brackwin::testing::query_text((*app.states().db->conn.lock())->raw(),
                                             "SELECT group_concat(key || '=' || value, ';') FROM main.meta");
    };
    EXPECT_TRUE(app.call("import_qif_file", {{"path", file}}).ok);
    EXPECT_EQ(meta(), "base_currency=USD");
    EXPECT_EQ(count("main.transactions"), 1);
    EXPECT_EQ(app.failure("db_run", q("INSERT INTO transactions (account_id, date, amount) VALUES (1, '2024-01-06', 1)")),
              std::string(brackwin::sql_guard::kMetaRefusal));
    EXPECT_EQ(meta(), "base_currency=USD");
}

// Whatever journal mode an import finds (MEMORY gives up the rollback journal a
// crash needs), it commits from WAL and leaves the file in WAL.
TEST_F(HostileSql, ImportsCommitFromWalWhateverModeTheyFind) {
    {
        auto conn = app.states().db->conn.lock();
        ASSERT_EQ(brackwin::testing::query_text((*conn)->raw(), "PRAGMA journal_mode = MEMORY"), "memory");
        // As the command that changed it would as it ends: leaving WAL wrote the file, and this program did.
        brackwin::files::note_written(**conn);
    }
    const std::string file = dir.file("a.qif");
    brackwin::testing::write_file(file, "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD01/05/2024\nT-12.50\nPCoffee\n^\n");
    ASSERT_TRUE(app.call("import_qif_file", {{"path", file}}).ok);
    EXPECT_EQ(app.value("db_query", q("PRAGMA journal_mode"))[0]["journal_mode"], "wal");
    EXPECT_EQ(count("main.transactions"), 1);
}

}  // namespace
