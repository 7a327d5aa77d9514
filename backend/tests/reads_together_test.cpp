// Read statements sent together through the router on a real data file: each answers as it
// would alone on the shared connection, whichever connection ran it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/reads_together.hpp"
#include "file_support.hpp"
#include "test_support.hpp"

namespace {

using brackwin::testing::q;
using nlohmann::json;

class ReadsTogether : public brackwin::testing::AppTest {
protected:
    void SetUp() override {
        brackwin::testing::exec(app, "CREATE TABLE t (id INTEGER PRIMARY KEY, a);");
        app.value("db_run", q("INSERT INTO t (a) VALUES (1), (2)"));
    }
    static json together(const std::vector<std::string>& sqls) {
        json stmts = json::array();
        for (const auto& sql : sqls) stmts.push_back(q(sql));
        return {{"stmts", stmts}};
    }
    json all(const std::vector<std::string>& sqls) { return app.value("db_query_all", together(sqls)); }
};

TEST_F(ReadsTogether, AnswersInOrderAndSeesTheLastCommit) {
    // More statements than any machine has lanes, each behind a write committed just before it.
    for (int round = 0; round < 3; ++round) {
        app.value("db_run", q("INSERT INTO t (a) VALUES (?)", json::array({10 + round})));
        std::vector<std::string> sqls;
        json expected = json::array();
        for (int i = 0; i < 12; ++i) {
            sqls.push_back("SELECT COUNT(*) + " + std::to_string(i) + " AS n, MAX(a) AS top FROM t");
            expected.push_back(json::array({{{"n", 3 + round + i}, {"top", 10 + round}}}));
        }
        EXPECT_EQ(all(sqls), expected);
    }
    EXPECT_EQ(all({}), json::array());
}

TEST_F(ReadsTogether, WhatOnlyTheSharedConnectionSeesIsSeen) {
    const json two_rows = json::parse(R"([[{"n":3}],[{"n":3}],[{"n":3}]])");
    // The page's open transaction: its uncommitted row counts in every statement.
    app.value("db_exec", {{"sql", "BEGIN"}});
    app.value("db_run", q("INSERT INTO t (a) VALUES (3)"));
    EXPECT_EQ(all({"SELECT COUNT(*) AS n FROM t", "SELECT COUNT(*) AS n FROM t", "SELECT MAX(a) AS n FROM t"}), two_rows);
    app.value("db_exec", {{"sql", "ROLLBACK"}});

    // A temporary table, the temporary schema and the connection's own last changes.
    app.value("db_exec", {{"sql", "CREATE TEMP TABLE scratch (x); INSERT INTO scratch VALUES (3)"}});
    EXPECT_EQ(all({"SELECT x AS n FROM scratch", "SELECT COUNT(*) + 2 AS n FROM temp.sqlite_master",
                   "SELECT changes() + 2 AS n"}),
              two_rows);
    // A temporary table that hides one of the file's by its name.
    app.value("db_exec", {{"sql", "CREATE TEMP TABLE t (id INTEGER PRIMARY KEY, a); INSERT INTO t (a) VALUES (3)"}});
    EXPECT_EQ(all({"SELECT a AS n FROM t", "SELECT a AS n FROM t", "SELECT a AS n FROM t"}), two_rows);
}

TEST_F(ReadsTogether, OnlyReadsAndTheFirstFailureAnswers) {
    const std::string no_column = "no such column: nope in SELECT nope FROM t at offset 7";
    const std::string no_table = "no such table: missing";
    struct Case {
        size_t nope, missing;
        std::string expected;
    } cases[] = {{0, 2, no_column}, {2, 0, no_table}, {1, 2, no_column}, {2, 1, no_table}};
    for (const auto& c : cases) {
        std::vector<std::string> sqls = {"SELECT 1 AS n", "SELECT 2 AS n", "SELECT 3 AS n"};
        sqls[c.nope] = "SELECT nope FROM t";
        sqls[c.missing] = "SELECT * FROM missing";
        EXPECT_EQ(app.failure("db_query_all", together(sqls)), c.expected) << c.nope << c.missing;
        sqls = {"SELECT 1 AS n", "SELECT 2 AS n", "SELECT 3 AS n"};
        sqls[c.nope] = "INSERT INTO t (a) VALUES (9) RETURNING a";
        EXPECT_EQ(app.failure("db_query_all", together(sqls)), brackwin::db::kReadsOnly);
    }
    EXPECT_EQ(app.value("db_query", q("SELECT COUNT(*) AS n FROM t")), json::parse(R"([{"n":2}])"));
    EXPECT_EQ(app.failure("db_query_all", together({"SELECT 1", "DELETE FROM meta"})),
              "SQL rejected: mutate meta via typed commands only");
}

}  // namespace
