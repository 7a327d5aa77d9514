#include "db/page_sql.hpp"

#include "base/text.hpp"
#include "db/statements.hpp"
#include "sql_guard/authorizer.hpp"

namespace brackwin::db {

namespace {

using sql_guard::Mode;

// Statements as SQLite divides a script, checked once more before each runs.
StatementCheck statement_check(Mode mode) {
    return [mode](std::string_view statement) {
        std::string_view s = text::trim_whitespace(statement);
        if (!s.empty() && s.back() == ';') s.remove_suffix(1);
        return sql_guard::guard_sql_statement(s, mode);
    };
}

// A batch repeats one INSERT text thousands of times; the guard is a pure
// function of the text, so each run of equal texts is checked once.
Status guard_statements(std::span<const PageStatement> statements, Mode mode) {
    const std::string_view* checked = nullptr;
    for (const auto& statement : statements) {
        if (checked && *checked == statement.sql) continue;
        TRY(sql_guard::guard_sql_statement(statement.sql, mode));
        checked = &statement.sql;
    }
    return {};
}

}  // namespace

Status run_page_sql(Connection& conn, const PageSql& sql) {
    // 1. The guard, over every text, before anything runs.
    if (sql.script) TRY(sql_guard::guard_sql_script(*sql.script, sql.mode));
    else TRY(guard_statements(sql.statements, sql.mode));

    // 2. Our own statements, which the page's rules do not cover.
    if (sql.before) TRY(sql.before());

    // 3. The page's statements, under the authorizer.
    sql_guard::Authorizer::PageScope scope(conn.authorizer(), sql.mode);
    if (sql.script) return conn_execute_batch(conn, *sql.script, statement_check(sql.mode));
    for (const auto& statement : sql.statements) {
        TRY_SET(stmt, sqlite_prepare_cached(conn, statement.sql));
        TRY(bind_json_params(conn, stmt.get(), statement.params));
        TRY(sql.each(stmt.get()));
    }
    return {};
}

}  // namespace brackwin::db
