// The authorizer with a real connection: CREATE INDEX fills its index under the
// REINDEX code, which migrations and temporary indexes must be allowed.
#include <gtest/gtest.h>

#include <string>

#include "db/connection.hpp"
#include "sql_guard/authorizer.hpp"

namespace {

using brackwin::sql_guard::Authorizer;
using brackwin::sql_guard::Mode;

struct Outcome {
    int rc;
    std::string refusal;
};

Outcome run(brackwin::db::Connection& conn, Mode mode, const char* sql) {
    Authorizer::PageScope scope(conn.authorizer(), mode);
    int rc = sqlite3_exec(conn.raw(), sql, nullptr, nullptr, nullptr);
    return {rc, conn.authorizer().refusal().value_or("")};
}

std::unique_ptr<brackwin::db::Connection> memory() {
    auto conn = brackwin::db::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    EXPECT_TRUE(conn);
    return std::move(*conn);
}

TEST(Authorizer, MigrationsCreateIndexesOnTablesWithRows) {
    auto conn = memory();
    ASSERT_EQ(run(*conn, Mode::Migration, "CREATE TABLE t (a); INSERT INTO t VALUES (1); CREATE INDEX t_a ON t(a)").rc,
              SQLITE_OK);
}

TEST(Authorizer, PageSqlCreatesTemporaryIndexesButNoOthers) {
    auto conn = memory();
    ASSERT_EQ(run(*conn, Mode::Migration, "CREATE TABLE t (a)").rc, SQLITE_OK);
    EXPECT_EQ(run(*conn, Mode::Normal, "CREATE TEMP TABLE u (b); CREATE INDEX temp.u_b ON u(b)").rc, SQLITE_OK);
    auto refused = run(*conn, Mode::Normal, "CREATE INDEX t_a ON t(a)");
    EXPECT_EQ(refused.rc, SQLITE_AUTH);
    EXPECT_EQ(refused.refusal, "SQL rejected: CREATE is only allowed during migrations or for TEMP objects");
}

}  // namespace
