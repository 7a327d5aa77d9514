// The SQL commands end to end through the router on a real data file.
#include <gtest/gtest.h>

#include "file_support.hpp"
#include "schema/migrations.hpp"
#include "test_support.hpp"

namespace {

using brackwin::testing::q;
using brackwin::testing::TempDir;
using brackwin::testing::TestApp;
using nlohmann::json;

class SqlCommands : public brackwin::testing::AppTest {
protected:
    void SetUp() override {
        brackwin::testing::exec(app,
                                "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);"
                                "CREATE TABLE t (id INTEGER PRIMARY KEY, a, b UNIQUE);");
    }
    json rows(const std::string& sql, json params = json::array()) { return app.value("db_query", q(sql, params)); }
};

TEST_F(SqlCommands, RowObjectsAndColumnValues) {
    EXPECT_EQ(app.call("db_query", q("SELECT 2 AS b, 1 AS a")).text, R"([{"a":1,"b":2}])");
    EXPECT_EQ(app.call("db_query", q("SELECT 1 AS x, 2 AS x")).text, R"([{"x":2}])");
    EXPECT_EQ(app.call("db_query", q("SELECT 9e999 AS inf, x'00' AS blob, CAST(x'FF41' AS TEXT) AS bad, 1.5 AS r"))
                  .text,
              "[{\"bad\":\"\xEF\xBF\xBD" "A\",\"blob\":null,\"inf\":null,\"r\":1.5}]");
    EXPECT_EQ(rows("SELECT id FROM t"), json::array());
    EXPECT_EQ(rows("SELECT 9223372036854775807 AS big")[0]["big"].get<int64_t>(), INT64_MAX);

    // Names longer than the writer's short keys, and an answer many times its
    // first buffer, with texts that escape.
    std::string long_name(70, 'n');
    json many = rows("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 3000) SELECT i AS " +
                     long_name + ", replace(printf('%*s', i % 90, ''), ' ', 'x') || '\"' || i AS s, i * 0.5 AS h FROM k");
    ASSERT_EQ(many.size(), 3000u);
    for (int i : {1, 89, 90, 2999, 3000}) {
        const json& row = many[static_cast<size_t>(i - 1)];
        EXPECT_EQ(row[long_name], i);
        EXPECT_EQ(row["s"], std::string(static_cast<size_t>(i % 90), 'x') + "\"" + std::to_string(i));
        EXPECT_EQ(row["h"], i * 0.5);
    }
}

TEST_F(SqlCommands, ParameterBinding) {
    struct Case {
        json param;
        json expected;
    } cases[] = {
        {json::parse("18446744073709551615"), 18446744073709551616.0},
        {json::parse(R"({"b":1,"a":[true,null]})"), R"({"a":[true,null],"b":1})"},
        {true, 1},
        {false, 0},
        {nullptr, nullptr},
        {"", ""},
        {-5, -5},
        {json::parse("2.5"), 2.5},
        {json::parse("1e2"), 100.0},
    };
    for (const auto& c : cases) {
        json got = rows("SELECT ? AS v", json::array({c.param}));
        ASSERT_TRUE(got.is_array()) << got;
        EXPECT_EQ(got[0]["v"], c.expected) << c.param;
    }
    EXPECT_EQ(rows("SELECT typeof(?) AS t", json::array({""}))[0]["t"], "text");
    EXPECT_EQ(rows("SELECT typeof(?) AS t", json::array({json::parse("3.0")}))[0]["t"], "real");
}

TEST_F(SqlCommands, ParameterCounts) {
    EXPECT_EQ(rows("SELECT ?1 AS a, ?1 AS b", json::array({7})), json::parse(R"([{"a":7,"b":7}])"));
    EXPECT_EQ(app.failure("db_query", q("SELECT ?, ?", json::array({1}))),
              "Wrong number of parameters passed to query. Got 1, needed 2");
    EXPECT_EQ(app.failure("db_query", q("SELECT 1", json::array({1}))),
              "Wrong number of parameters passed to query. Got 1, needed 0");
    EXPECT_EQ(app.failure("db_query", q("SELECT ?3", json::array({1, 2, 3, 4}))),
              "Wrong number of parameters passed to query. Got 4, needed 3");
    // The failed statement went back to the cache unbound and still works.
    EXPECT_EQ(rows("SELECT ?, ?", json::array({1, 2})).size(), 1u);
}

TEST_F(SqlCommands, StatementShapeAndErrorTexts) {
    EXPECT_EQ(app.failure("db_query", q("SELECT 1; SELECT 2")), "Multiple statements provided");
    EXPECT_EQ(rows("SELECT 1 AS one; -- note"), json::parse(R"([{"one":1}])"));
    EXPECT_EQ(app.failure("db_run", q("SELECT 1")), "Execute returned results - did you mean to call query?");
    EXPECT_EQ(app.failure("db_query", q("SELECT FROM t")),
              "near \"FROM\": syntax error in SELECT FROM t at offset 7");
    EXPECT_EQ(app.failure("db_query", q("  SELECT nope FROM t  ")),
              "no such column: nope in SELECT nope FROM t at offset 7");
    EXPECT_EQ(app.failure("db_query", q("SELECT 1; SELEC 2")),
              "near \"SELEC\": syntax error in  SELEC 2 at offset 1");
    app.value("db_run", q("INSERT INTO t (b) VALUES (1)"));
    EXPECT_EQ(app.failure("db_run", q("INSERT INTO t (b) VALUES (1)")), "UNIQUE constraint failed: t.b");
}

TEST_F(SqlCommands, StatementCacheSharesTrimmedTexts) {
    auto& conn = **app.states().db->conn.lock();
    (void)conn;
    rows("SELECT 1");
    rows("  SELECT 1 \n");
    rows("\xC2\xA0SELECT 1\xE3\x80\x80");  // U+00A0 and U+3000 are white space too
    EXPECT_EQ((*app.states().db->conn.lock())->cache().size(), 1u);
    for (int i = 0; i < 20; ++i) rows("SELECT " + std::to_string(i));
    EXPECT_EQ((*app.states().db->conn.lock())->cache().size(), 16u);
}

TEST_F(SqlCommands, RunAnswersChangesAndLastId) {
    EXPECT_EQ(app.value("db_run", q("INSERT INTO t (a) VALUES (?)", json::array({"x"}))),
              json::parse(R"({"changes":1,"lastId":1})"));
    EXPECT_EQ(app.call("db_run", q("UPDATE t SET a = 1 WHERE id = 99")).text, R"({"changes":0,"lastId":1})");
    EXPECT_EQ(app.value("db_run", q("UPDATE t SET a = 2")), json::parse(R"({"changes":1,"lastId":1})"));
}

TEST_F(SqlCommands, ExecRunsScriptsWithoutATransactionOfItsOwn) {
    EXPECT_EQ(app.failure("db_exec", {{"sql", "INSERT INTO t (b) VALUES (1); INSERT INTO t (b) VALUES (1)"}}),
              "UNIQUE constraint failed: t.b");
    EXPECT_EQ(rows("SELECT count(*) AS n FROM t")[0]["n"], 1);
    EXPECT_EQ(app.value("db_exec", {{"sql", "BEGIN"}}), json(nullptr));
    EXPECT_EQ(app.value("db_run", q("INSERT INTO t (b) VALUES (2)"))["changes"], 1);
    EXPECT_EQ(app.value("db_exec", {{"sql", "ROLLBACK"}}), json(nullptr));
    EXPECT_EQ(rows("SELECT count(*) AS n FROM t")[0]["n"], 1);
}

TEST_F(SqlCommands, Migrate) {
    const std::string first = *brackwin::schema::shipped_migration(1);
    // A failing script rolls back and leaves the version alone: this file already has a meta table.
    const std::string failure = app.failure("db_migrate", {{"sql", first}, {"version", 1}});
    EXPECT_TRUE(failure.starts_with("table meta already exists")) << failure;
    EXPECT_EQ(rows("PRAGMA user_version")[0]["user_version"], 0);
    EXPECT_EQ(rows("SELECT count(*) AS n FROM sqlite_master WHERE name = 'accounts'")[0]["n"], 0);
    EXPECT_EQ(app.failure("db_migrate", {{"sql", first}, {"version", 7.5}}),
              "invalid args `version` for command `db_migrate`: invalid type: floating point `7.5`, expected i64");
    app.value("db_exec", {{"sql", "BEGIN"}});
    EXPECT_EQ(app.failure("db_migrate", {{"sql", first}, {"version", 1}}),
              "cannot start a transaction within a transaction");
    app.value("db_exec", {{"sql", "ROLLBACK"}});

    // On a new file every shipped migration runs, in order, each exactly once.
    TempDir other;
    TestApp fresh{other};
    EXPECT_EQ(brackwin::testing::migrate_to_newest(fresh), "");
    const auto newest = static_cast<int64_t>(brackwin::schema::shipped_migrations().size());
    EXPECT_EQ(fresh.value("db_query", q("PRAGMA user_version"))[0]["user_version"], newest);
}

TEST_F(SqlCommands, BatchOwnsATransactionOnlyWhenNoneIsOpen) {
    const json failing = json::array({q("INSERT INTO t (b) VALUES (1)"), q("INSERT INTO t (b) VALUES (1)")});
    EXPECT_EQ(app.value("db_batch", {{"stmts", json::array()}}), json(nullptr));
    EXPECT_EQ(app.failure("db_batch", {{"stmts", failing}}), "UNIQUE constraint failed: t.b");
    EXPECT_EQ(rows("SELECT count(*) AS n FROM t")[0]["n"], 0);

    app.value("db_exec", {{"sql", "BEGIN"}});
    EXPECT_EQ(app.failure("db_batch", {{"stmts", failing}}), "UNIQUE constraint failed: t.b");
    EXPECT_EQ(rows("SELECT count(*) AS n FROM t")[0]["n"], 1);  // present until the page rolls back
    app.value("db_exec", {{"sql", "ROLLBACK"}});
    EXPECT_EQ(rows("SELECT count(*) AS n FROM t")[0]["n"], 0);

    // A refusal in third place runs nothing at all.
    const json refused = json::array({q("INSERT INTO t (b) VALUES (1)"), q("INSERT INTO t (b) VALUES (2)"),
                                      q("DELETE FROM meta")});
    EXPECT_EQ(app.failure("db_batch", {{"stmts", refused}}), "SQL rejected: mutate meta via typed commands only");
    EXPECT_EQ(rows("SELECT count(*) AS n FROM t")[0]["n"], 0);

    EXPECT_EQ(app.value("db_batch", {{"stmts", json::array({json::array({"INSERT INTO t (b) VALUES (?)",
                                                                           json::array({5})})})}}),
              json(nullptr));
    EXPECT_EQ(rows("SELECT b FROM t"), json::parse(R"([{"b":5}])"));
}

// A COMMIT that fails (here on a deferred foreign key) must not leave the
// connection inside a transaction that nobody will end.
TEST_F(SqlCommands, FailedCommitRollsBack) {
    brackwin::testing::exec(app,
                            "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                            "CREATE TABLE child (pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
    EXPECT_EQ(app.failure("db_batch", {{"stmts", json::array({q("INSERT INTO child VALUES (7)")})}}),
              "FOREIGN KEY constraint failed");
    EXPECT_NE(sqlite3_get_autocommit((*app.states().db->conn.lock())->raw()), 0);
    EXPECT_EQ(rows("SELECT count(*) AS n FROM child")[0]["n"], 0);
}

TEST_F(SqlCommands, BatchStatementShapes) {
    struct Case {
        json stmts;
        std::string reason;
    } cases[] = {
        {json::array({json{{"params", json::array()}}}), "missing field `sql`"},
        {json::array({json{{"sql", "SELECT 1"}}}), "missing field `params`"},
        {json::array({json::array({"SELECT 1", json::array(), 3})}),
         "invalid length 3, expected struct Stmt with 2 elements"},
        {json::array({"SELECT 1"}), "invalid type: string \"SELECT 1\", expected struct Stmt"},
        {json::array({json{{"sql", 1}, {"params", json::array()}}}), "invalid type: integer `1`, expected a string"},
        {json::array({json{{"sql", "SELECT 1"}, {"params", json::object()}}}),
         "invalid type: map, expected a sequence"},
        {json{{"a", 1}}, "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app.failure("db_batch", {{"stmts", c.stmts}}),
                  "invalid args `stmts` for command `db_batch`: " + c.reason)
            << c.stmts;
    EXPECT_EQ(app.call_text("db_batch", R"({"stmts":[{"sql":"SELECT 1","params":[],"sql":"SELECT 2"}]})").text,
              "invalid args `stmts` for command `db_batch`: duplicate field `sql`");
    EXPECT_EQ(app.failure("db_batch", {{"stmts", json::array({q("SELECT 1")})}}),
              "Execute returned results - did you mean to call query?");
}

TEST_F(SqlCommands, MetaCommands) {
    EXPECT_EQ(app.value("meta_set", {{"key", "base_currency"}, {"value", "EUR"}}), json(nullptr));
    EXPECT_EQ(app.value("meta_set", {{"key", "base_currency"}, {"value", "USD"}}), json(nullptr));
    EXPECT_EQ(rows("SELECT key, value FROM meta"), json::parse(R"([{"key":"base_currency","value":"USD"}])"));
    EXPECT_EQ(app.value("meta_del", {{"key", "missing"}}), json(nullptr));
    EXPECT_EQ(app.value("meta_del", {{"key", "base_currency"}}), json(nullptr));
    EXPECT_EQ(rows("SELECT count(*) AS n FROM meta")[0]["n"], 0);
    // Inside the page's transaction they take part in it.
    app.value("db_exec", {{"sql", "BEGIN"}});
    app.value("meta_set", {{"key", "k"}, {"value", "v"}});
    app.value("db_exec", {{"sql", "ROLLBACK"}});
    EXPECT_EQ(rows("SELECT count(*) AS n FROM meta")[0]["n"], 0);
}

// Spellings the word rules cannot see are refused by the connection's authorizer,
// with the guard's own texts, and nothing of them runs.
TEST_F(SqlCommands, AuthorizerBacksTheGuard) {
    const std::string meta = "SQL rejected: mutate meta via typed commands only";
    struct Case {
        const char* command;
        const char* sql;
        std::string answer;
    } cases[] = {
        {"db_run", "WITH x AS (SELECT 1) DELETE FROM meta", meta},
        {"db_run", "WITH x AS (SELECT 1) INSERT INTO \"main\".\"meta\" VALUES ('a', 'b')", meta},
        {"db_run", "INSERT INTO 'meta' VALUES ('a', 'b')", meta},
        {"db_exec", "CREATE TEMP TRIGGER sneak AFTER INSERT ON main.t BEGIN DELETE FROM meta; END;"
                    "INSERT INTO t (b) VALUES (42)",
         meta},
        {"db_run", "EXPLAIN PRAGMA cache_size = 10", "SQL rejected: PRAGMA not on allowlist (PRAGMA CACHE_SIZE = 10)"},
        {"db_query", "EXPLAIN CREATE TABLE z (a)",
         "SQL rejected: CREATE is only allowed during migrations or for TEMP objects"},
        {"db_run", "ATTACH DATABASE ? AS qm", "Wrong number of parameters passed to query. Got 0, needed 1"},
        {"db_exec", "DETACH DATABASE qm", "no such database: qm"},
    };
    for (const auto& c : cases) {
        json args = {{"sql", c.sql}};
        if (std::string(c.command) != "db_exec") args["params"] = json::array();
        EXPECT_EQ(app.failure(c.command, args), c.answer) << c.sql;
    }
    EXPECT_EQ(rows("SELECT count(*) AS n FROM t WHERE b = 42")[0]["n"], 0);
    // The typed commands still write meta while a temporary trigger exists on it.
    EXPECT_EQ(app.value("db_exec", {{"sql", "CREATE TEMP TABLE log (k); CREATE TEMP TRIGGER meta_log AFTER INSERT "
                                            "ON main.meta BEGIN INSERT INTO log VALUES (new.key); END"}}),
              json(nullptr));
    EXPECT_EQ(app.value("meta_set", {{"key", "a"}, {"value", "b"}}), json(nullptr));
    EXPECT_EQ(rows("SELECT k FROM log"), json::parse(R"([{"k":"a"}])"));
    // The qm form attaches the private copy of an SQLite file, for reading.
    const std::string other = dir.file("other.sqlite3");
    brackwin::testing::make_data_file(other, 0, 0);
    const json copy = app.value("qm_snapshot", {{"path", other}});
    EXPECT_TRUE(app.value("db_run", q("ATTACH DATABASE ? AS qm", json::array({copy}))).contains("changes"));
    EXPECT_EQ(rows("SELECT count(*) AS n FROM qm.sqlite_master")[0]["n"], 1);
    EXPECT_EQ(app.value("db_exec", {{"sql", "DETACH DATABASE qm"}}), json(nullptr));
    EXPECT_EQ(app.value("discard_temp", {{"path", copy}}), json(nullptr));
}

}  // namespace
