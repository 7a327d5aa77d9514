#include "db/page_sql.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/text.hpp"
#include "db/statement.hpp"
#include "db/statements.hpp"
#include "db/file_header.hpp"
#include "db/qm_attachable.hpp"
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

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// ATTACH … AS qm names its file by a parameter, which the authorizer never sees.
// SQLite would create a missing file at any path the page names, and would open
// any file the page names, so only the Quicken copy this process made, an
// existing SQLite file in a folder of its own, may be attached (qm is read-only
// besides).
Status check_attach_target(std::string_view sql, json::Ref params) {
    // Batches repeat one INSERT thousands of times: most texts are settled by their first character.
    std::string_view start = text::trim_whitespace(sql);
    if (start.empty() || std::string_view("aA-/").find(start.front()) == std::string_view::npos) return {};
    const std::string stripped = sql_guard::strip_sql_comments(sql);
    std::string_view s = text::trim_whitespace(stripped);
    if (s.size() < 6 || upper_ascii(s.substr(0, 6)) != "ATTACH") return {};
    // Without a parameter SQLite itself refuses the statement, with its own count.
    if (!params.is_array() || params.size() == 0) return {};
    json::Ref first = *params.begin();
    if (!first.is_string() || !has_sqlite_header(first.string()))
        return error("SQL rejected: ATTACH … AS qm needs an existing SQLite file");
    if (!is_qm_attachable(first.string())) return error(std::string(kQmOnlySnapshot));
    return {};
}

// A batch repeats one INSERT text thousands of times; the guard is a pure
// function of the text, so each run of equal texts is checked once. The
// ATTACH target depends on the parameters, so it is checked every time.
Status guard_statements(std::span<const PageStatement> statements, Mode mode) {
    const std::string_view* checked = nullptr;
    for (const auto& statement : statements) {
        TRY(check_attach_target(statement.sql, statement.params));
        if (checked && *checked == statement.sql) continue;
        TRY(sql_guard::guard_sql_statement(statement.sql, mode));
        checked = &statement.sql;
    }
    return {};
}

bool is_refusal(const std::string& message) { return message.starts_with("SQL rejected: "); }

// Prepares each statement of a script under the page's rules before any of them
// runs. A statement that cannot be prepared yet (it uses a table an earlier one
// makes) ends this pass; it is checked again when its turn comes.
Status precheck_script(Connection& conn, std::string_view sql, const StatementCheck& check) {
    std::string_view rest = sql;
    while (!rest.empty()) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(conn.raw(), rest.data(), static_cast<int>(std::min<size_t>(rest.size(), INT32_MAX)),
                                    &stmt, &tail);
        if (rc != SQLITE_OK) {
            std::string message = sqlite_failure(conn);
            return is_refusal(message) ? error(message) : Status{};
        }
        if (!stmt) break;
        std::string_view next(tail, static_cast<size_t>(rest.data() + rest.size() - tail));
        sqlite3_finalize(stmt);
        TRY(check(rest.substr(0, rest.size() - next.size())));
        rest = next;
    }
    return {};
}

// Verbs whose work a savepoint can take back; pragmas, transaction control and
// attachments either act outside transactions or would end the savepoint.
bool savepoint_can_undo(std::string_view sql) {
    for (const auto& statement : sql_guard::split_sql_statements(sql_guard::strip_sql_comments(sql))) {
        std::string_view s = text::trim_whitespace(statement);
        const std::string verb = upper_ascii(s.substr(0, std::min(s.find_first_of(" \t\r\n("), s.size())));
        bool undoable = false;
        for (auto v : {"SELECT", "WITH", "INSERT", "UPDATE", "DELETE", "REPLACE", "CREATE", "EXPLAIN"})
            undoable = undoable || verb == v;
        if (!undoable) return false;
    }
    return true;
}

// A page script in normal mode is refused as a whole or run: one refused only
// once earlier statements have run (it names a table an earlier one made) takes
// their work back, so a refused script changes nothing and leaves no
// transaction open.
Status run_script_undoing_refusal(Connection& conn, std::string_view sql, const StatementCheck& check) {
    const bool was_autocommit = sqlite3_get_autocommit(conn.raw()) != 0;
    const bool savepoint = savepoint_can_undo(sql);
    if (savepoint) TRY(conn_execute_batch(conn, "SAVEPOINT brackwin_page_script"));
    Status ran = conn_execute_batch(conn, sql, check);
    if (!ran && is_refusal(ran.error())) {
        if (savepoint) (void)conn_execute_batch(conn, "ROLLBACK TO brackwin_page_script");
        else if (was_autocommit && !sqlite3_get_autocommit(conn.raw())) (void)conn_execute_batch(conn, "ROLLBACK");
    }
    if (savepoint && !sqlite3_get_autocommit(conn.raw())) {
        if (auto released = conn_execute_batch(conn, "RELEASE brackwin_page_script"); !released && ran) return released;
    }
    return ran;
}

}  // namespace

Status run_page_sql(Connection& conn, const PageSql& sql) {
    // 1. The guard, over every text, before anything runs; a page script's
    // statements also pass the authorizer as SQLite prepares them.
    const bool page_script = sql.script && sql.mode == Mode::Normal;
    if (sql.script) TRY(sql_guard::guard_sql_script(*sql.script, sql.mode));
    else TRY(guard_statements(sql.statements, sql.mode));
    if (sql.after_migration) TRY(sql_guard::guard_sql_script(*sql.after_migration, Mode::Normal));
    if (page_script) {
        sql_guard::Authorizer::PageScope scope(conn.authorizer(), Mode::Normal);
        TRY(precheck_script(conn, *sql.script, statement_check(Mode::Normal)));
    }

    // 2. Our own statements, which the page's rules do not cover.
    if (sql.before) TRY(sql.before());

    // 3. The page's statements, under the authorizer and the time budget. A
    // migration is a script the program ships: on a large file it may take long.
    if (page_script) {
        sql_guard::Authorizer::PageScope scope(conn.authorizer(), Mode::Normal);
        Connection::BudgetScope budget(conn);
        return run_script_undoing_refusal(conn, *sql.script, statement_check(Mode::Normal));
    }
    if (sql.script) {
        {
            sql_guard::Authorizer::PageScope scope(conn.authorizer(), sql.mode);
            TRY(conn_execute_batch(conn, *sql.script, statement_check(sql.mode)));
        }
        if (!sql.after_migration) return {};
        // Prepared only now: it may name what the migration made.
        sql_guard::Authorizer::PageScope scope(conn.authorizer(), Mode::Normal);
        Connection::BudgetScope budget(conn);
        TRY(precheck_script(conn, *sql.after_migration, statement_check(Mode::Normal)));
        return run_script_undoing_refusal(conn, *sql.after_migration, statement_check(Mode::Normal));
    }
    sql_guard::Authorizer::PageScope scope(conn.authorizer(), sql.mode);
    Connection::BudgetScope budget(conn);
    for (const auto& statement : sql.statements) {
        TRY_SET(stmt, sqlite_prepare_cached(conn, statement.sql));
        TRY(bind_json_params(conn, stmt.get(), statement.params));
        TRY(sql.each(stmt.get()));
    }
    return {};
}

}  // namespace brackwin::db
