// The one way page SQL reaches SQLite. This is a security boundary, so it has
// exactly one spelling: every page text the commands run goes through
// run_page_sql, which
//   1. checks every text with the SQL guard before anything runs;
//   2. runs `before` (the back end's own transaction control) outside the
//      authorizer's page scope;
//   3. inside the page scope, prepares each statement through the connection's
//      cache, binds its JSON parameters and hands it to `each`; or runs a
//      script statement by statement, each checked again as SQLite divides it.
// A page script in normal mode is also prepared whole under the authorizer
// before any of it runs, and runs inside a savepoint that a late refusal takes
// back, so a refused script changes nothing.
// The caller holds the connection lock throughout.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "base/json_doc.hpp"
#include "base/result.hpp"
#include "db/connection.hpp"
#include "sql_guard/guard.hpp"

namespace brackwin::db {

inline constexpr std::string_view kQmOnlySnapshot =
    "SQL rejected: ATTACH \u2026 AS qm takes only the Quicken copy this program made";

struct PageStatement {
    std::string_view sql;
    json::Ref params;  // a JSON array, bound by position
};

struct PageSql {
    sql_guard::Mode mode = sql_guard::Mode::Normal;
    // Either statements, each stepped by `each` once prepared and bound ...
    std::span<const PageStatement> statements;
    std::function<Status(sqlite3_stmt*)> each;
    // ... or one script of several statements without parameters.
    std::optional<std::string_view> script;
    // With a migration script: the page's own statements after it, in the same
    // run under the page's ordinary rules (guarded with it before anything runs).
    std::optional<std::string_view> after_migration;
    // Runs after the guard passed every text, outside the page scope.
    std::function<Status()> before;

    static PageSql of_statements(std::span<const PageStatement> statements,
                                 std::function<Status(sqlite3_stmt*)> each) {
        PageSql sql;
        sql.statements = statements;
        sql.each = std::move(each);
        return sql;
    }
    static PageSql of_script(std::string_view script, sql_guard::Mode mode) {
        PageSql sql;
        sql.mode = mode;
        sql.script = script;
        return sql;
    }
    static PageSql of_migration(std::string_view script, std::string_view after) {
        PageSql sql = of_script(script, sql_guard::Mode::Migration);
        sql.after_migration = after;
        return sql;
    }
};

Status run_page_sql(Connection& conn, const PageSql& sql);

}  // namespace brackwin::db
