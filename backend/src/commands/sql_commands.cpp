#include "commands/sql_commands.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/text.hpp"
#include "commands/args.hpp"
#include "db/row_writer.hpp"
#include "db/statements.hpp"
#include "files/data_file.hpp"
#include "files/switch.hpp"
#include "schema/migrations.hpp"
#include "sql_guard/authorizer.hpp"
#include "sql_guard/guard.hpp"

namespace brackwin::commands {

using json::Ref;
using sql_guard::Mode;

namespace {

// Statements as SQLite divides a script, checked once more before each runs.
db::StatementCheck statement_check(Mode mode) {
    return [mode](std::string_view statement) {
        std::string_view s = text::trim_whitespace(statement);
        if (!s.empty() && s.back() == ';') s.remove_suffix(1);
        return sql_guard::guard_sql_statement(s, mode);
    };
}

// Runs our own fixed statement text (transaction control), outside the page-SQL checks.
Status run_own(db::Connection& conn, std::string_view sql) { return db::conn_execute_batch(conn, sql); }

// A failed COMMIT must not leave a transaction open that nobody will end.
Answer commit_or_rollback(db::Connection& conn) {
    if (auto s = run_own(conn, "COMMIT"); !s) {
        (void)run_own(conn, "ROLLBACK");
        return Answer::failure(s.error());
    }
    return Answer::null();
}

// Only the scripts the program ships run as migrations. The page may follow one
// with statements of its own for the same transaction (the amount conversion
// after migration 6 depends on the file's data); those are held to the page's
// ordinary rules, so nothing but a shipped script ever changes the schema.
// Answers the text after the shipped script.
Result<std::string_view> split_shipped_migration(std::string_view sql, int64_t version) {
    const std::string* shipped = schema::shipped_migration(version);
    if (!shipped)
        return error("SQL rejected: there is no migration " + std::to_string(version) +
                     "; this program ships migrations 1 to " + std::to_string(schema::shipped_migrations().size()));
    if (!sql.starts_with(*shipped))
        return error("SQL rejected: the text of migration " + std::to_string(version) +
                     " is not the one this program ships");
    return sql.substr(shipped->size());
}

// Migrations run one after the other: each only on a file at the version before it.
Status next_version_check(db::Connection& conn, int64_t version) {
    auto current = files::read_user_version(conn);
    if (!current) return std::move(current).take_error();
    if (*current != version - 1)
        return error("SQL rejected: migration " + std::to_string(version) + " cannot run on a data file at version " +
                     std::to_string(*current));
    return {};
}

// ATTACH … AS qm names its file by a parameter, which the authorizer never sees.
// SQLite would create a missing file at any path the page names, so only an
// existing SQLite file may be attached (qm is read-only besides).
Status check_attach_target(std::string_view sql, Ref params) {
    // Batches repeat one INSERT thousands of times: most texts are settled by their first character.
    std::string_view start = text::trim_whitespace(sql);
    if (start.empty() || std::string_view("aA-/").find(start.front()) == std::string_view::npos) return {};
    const std::string stripped = sql_guard::strip_sql_comments(sql);
    std::string_view s = text::trim_whitespace(stripped);
    if (s.size() < 6) return {};
    std::string verb(s.substr(0, 6));
    for (auto& c : verb)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (verb != "ATTACH") return {};
    // Without a parameter SQLite itself refuses the statement, with its own count.
    if (!params.is_array() || params.size() == 0) return {};
    if (Ref first = *params.begin(); first.is_string() && files::has_sqlite_header(first.string())) return {};
    return error("SQL rejected: ATTACH … AS qm needs an existing SQLite file");
}

bool is_refusal(const std::string& message) { return message.starts_with("SQL rejected: "); }

// Prepares each statement of a script under the page's rules before any of them
// runs. A statement that cannot be prepared yet (it uses a table an earlier one
// makes) ends this pass; it is checked again when its turn comes.
Status precheck_script(db::Connection& conn, std::string_view sql, const db::StatementCheck& check) {
    std::string_view rest = sql;
    while (!rest.empty()) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(conn.raw(), rest.data(), static_cast<int>(std::min<size_t>(rest.size(), INT32_MAX)),
                                    &stmt, &tail);
        if (rc != SQLITE_OK) {
            std::string message = db::sqlite_failure(conn);
            return is_refusal(message) ? error(message) : Status{};
        }
        if (!stmt) break;
        std::string_view next(tail, static_cast<size_t>(rest.data() + rest.size() - tail));
        sqlite3_finalize(stmt);
        if (auto verdict = check(rest.substr(0, rest.size() - next.size())); !verdict) return verdict;
        rest = next;
    }
    return {};
}

// Verbs whose work a savepoint can take back; pragmas, transaction control and
// attachments either act outside transactions or would end the savepoint.
bool savepoint_can_undo(std::string_view sql) {
    for (const auto& statement : sql_guard::split_sql_statements(sql_guard::strip_sql_comments(sql))) {
        std::string_view s = text::trim_whitespace(statement);
        std::string verb(s.substr(0, std::min(s.find_first_of(" \t\r\n("), s.size())));
        for (auto& c : verb)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        bool undoable = false;
        for (auto v : {"SELECT", "WITH", "INSERT", "UPDATE", "DELETE", "REPLACE", "CREATE", "EXPLAIN"})
            undoable = undoable || verb == v;
        if (!undoable) return false;
    }
    return true;
}

// A page script, refused as a whole or run: every statement is checked before
// any runs, and one refused only once earlier statements have run takes their
// work back, so a refused script changes nothing and leaves no transaction open.
Status run_checked_script(db::Connection& conn, std::string_view sql) {
    const auto check = statement_check(Mode::Normal);
    TRY_STATUS(precheck_script(conn, sql, check));
    const bool was_autocommit = sqlite3_get_autocommit(conn.raw()) != 0;
    const bool savepoint = savepoint_can_undo(sql);
    if (savepoint) TRY_STATUS(run_own(conn, "SAVEPOINT brackwin_page_script"));
    Status ran = db::conn_execute_batch(conn, sql, check);
    if (!ran && is_refusal(ran.error())) {
        if (savepoint) (void)run_own(conn, "ROLLBACK TO brackwin_page_script");
        else if (was_autocommit && !sqlite3_get_autocommit(conn.raw())) (void)run_own(conn, "ROLLBACK");
    }
    if (savepoint && !sqlite3_get_autocommit(conn.raw())) {
        if (auto released = run_own(conn, "RELEASE brackwin_page_script"); !released && ran) return released;
    }
    return ran;
}

struct BatchItem {
    std::string_view sql;
    Ref params;
    std::string decoded;  // the text when the JSON string held escapes
};

// Reads and checks every statement before anything runs.
Result<std::vector<BatchItem>> read_statements(const Args& a) {
    auto list = a.required("stmts");
    if (!list) return std::move(list).take_error();
    const Ref stmts = *list;
    if (!stmts.is_array()) return a.invalid("stmts", invalid_type(stmts, "a sequence"));
    std::vector<BatchItem> out(stmts.size());
    size_t i = 0;
    for (Ref item : stmts) {
        Ref sql, params;
        if (item.is_object()) {
            for (Ref key : item) {
                std::string scratch;
                std::string_view name = key.text(scratch);
                if (name == "sql" || name == "params") {
                    Ref& slot = name == "sql" ? sql : params;
                    if (slot.valid()) return a.invalid("stmts", "duplicate field `" + std::string(name) + "`");
                    slot = key.value_of_key();
                }
            }
            if (!sql.valid()) return a.invalid("stmts", "missing field `sql`");
            if (!params.valid()) return a.invalid("stmts", "missing field `params`");
        } else if (item.is_array()) {
            if (item.size() != 2)
                return a.invalid("stmts", "invalid length " + std::to_string(item.size()) +
                                              ", expected struct Stmt with 2 elements");
            auto it = item.begin();
            sql = *it;
            params = *++it;
        } else {
            return a.invalid("stmts", invalid_type(item, "struct Stmt"));
        }
        if (!sql.is_string()) return a.invalid("stmts", invalid_type(sql, "a string"));
        if (!params.is_array()) return a.invalid("stmts", invalid_type(params, "a sequence"));
        BatchItem& slot = out[i++];
        slot.params = params;
        std::string_view text = sql.text(slot.decoded);
        if (text.data() != slot.decoded.data()) slot.sql = text;
    }
    // Views into decoded texts are taken last: the vector no longer moves its strings.
    for (auto& item : out)
        if (item.sql.data() == nullptr) item.sql = item.decoded;
    return out;
}

Status run_batch_statements(db::Connection& conn, const std::vector<BatchItem>& items) {
    for (const auto& item : items) {
        auto stmt = db::sqlite_prepare_cached(conn, item.sql);
        if (!stmt) return std::move(stmt).take_error();
        TRY_STATUS(db::bind_json_params(conn, stmt->get(), item.params));
        TRY_STATUS(db::step_without_rows(conn, stmt->get()));
    }
    return {};
}

Answer run_fixed_meta(db::Connection& conn, const char* sql, const std::string& key, const std::string* value) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn.raw(), sql, -1, &stmt, nullptr) != SQLITE_OK)
        return Answer::failure(db::sqlite_failure(conn));
    sqlite3_bind_text64(stmt, 1, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (value) sqlite3_bind_text64(stmt, 2, value->data(), value->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    auto result = db::step_without_rows(conn, stmt);
    sqlite3_finalize(stmt);
    if (!result) return Answer::failure(result.error());
    return Answer::null();
}

}  // namespace

Answer db_query(AppHandle& app, Ref args) {
    Args a("db_query", args);
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(sql, a.text("sql"));
    TAKE(params, a.values("params"));

    std::string out;
    {
        auto conn_lock = db->conn.lock();
        db::Connection& conn = **conn_lock;
        if (auto verdict = sql_guard::guard_sql_statement(sql, Mode::Normal); !verdict)
            return Answer::failure(verdict.error());
        if (auto target = check_attach_target(sql, params); !target) return Answer::failure(target.error());
        sql_guard::Authorizer::PageScope scope(conn.authorizer(), Mode::Normal);
        TAKE(stmt, db::sqlite_prepare_cached(conn, sql));
        sqlite3_stmt* s = stmt.get();
        db::RowWriter writer(s);
        if (auto bound = db::bind_json_params(conn, s, params); !bound) return Answer::failure(bound.error());
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) writer.write_row(s);
        if (rc != SQLITE_DONE) return Answer::failure(db::sqlite_failure(conn));
        out = writer.finish();
    }
    return Answer::json(std::move(out));
}

Answer db_run(AppHandle& app, Ref args) {
    Args a("db_run", args);
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(sql, a.text("sql"));
    TAKE(params, a.values("params"));

    auto conn_lock = db->conn.lock();
    db::Connection& conn = **conn_lock;
    if (auto verdict = sql_guard::guard_sql_statement(sql, Mode::Normal); !verdict)
        return Answer::failure(verdict.error());
    if (auto target = check_attach_target(sql, params); !target) return Answer::failure(target.error());
    sql_guard::Authorizer::PageScope scope(conn.authorizer(), Mode::Normal);
    TAKE(stmt, db::sqlite_prepare_cached(conn, sql));
    if (auto bound = db::bind_json_params(conn, stmt.get(), params); !bound) return Answer::failure(bound.error());
    if (auto ran = db::step_without_rows(conn, stmt.get()); !ran) return Answer::failure(ran.error());
    return Answer::json("{\"changes\":" + std::to_string(sqlite3_changes64(conn.raw())) +
                        ",\"lastId\":" + std::to_string(sqlite3_last_insert_rowid(conn.raw())) + "}");
}

Answer db_exec(AppHandle& app, Ref args) {
    Args a("db_exec", args);
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(sql, a.text("sql"));
    if (auto verdict = sql_guard::guard_sql_script(sql, Mode::Normal); !verdict)
        return Answer::failure(verdict.error());

    auto conn_lock = db->conn.lock();
    db::Connection& conn = **conn_lock;
    sql_guard::Authorizer::PageScope scope(conn.authorizer(), Mode::Normal);
    if (auto ran = run_checked_script(conn, sql); !ran) return Answer::failure(ran.error());
    return Answer::null();
}

Answer db_migrate(AppHandle& app, Ref args) {
    Args a("db_migrate", args);
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(sql, a.text("sql"));
    TAKE(version, a.i64("version"));
    TAKE(page_part, split_shipped_migration(sql, version));
    const std::string_view shipped = std::string_view(sql).substr(0, sql.size() - page_part.size());
    if (auto verdict = sql_guard::guard_sql_script(shipped, Mode::Migration); !verdict)
        return Answer::failure(verdict.error());
    if (auto verdict = sql_guard::guard_sql_script(page_part, Mode::Normal); !verdict)
        return Answer::failure(verdict.error());

    auto conn_lock = db->conn.lock();
    db::Connection& conn = **conn_lock;
    if (auto begun = run_own(conn, "BEGIN IMMEDIATE"); !begun) return Answer::failure(begun.error());
    // Read inside the transaction, so the version the step is checked against is the one it replaces.
    if (auto next = next_version_check(conn, version); !next) {
        (void)run_own(conn, "ROLLBACK");
        return Answer::failure(next.error());
    }
    Status ran;
    {
        sql_guard::Authorizer::PageScope scope(conn.authorizer(), Mode::Migration);
        ran = db::conn_execute_batch(conn, shipped, statement_check(Mode::Migration));
    }
    if (ran) {
        sql_guard::Authorizer::PageScope scope(conn.authorizer(), Mode::Normal);
        ran = db::conn_execute_batch(conn, page_part, statement_check(Mode::Normal));
    }
    if (ran) ran = run_own(conn, "PRAGMA user_version = " + std::to_string(version));
    if (!ran) {
        (void)run_own(conn, "ROLLBACK");
        return Answer::failure(ran.error());
    }
    return commit_or_rollback(conn);
}

Answer db_batch(AppHandle& app, Ref args) {
    Args a("db_batch", args);
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(items, read_statements(a));

    auto conn_lock = db->conn.lock();
    db::Connection& conn = **conn_lock;
    // A batch repeats one INSERT text thousands of times; the guard is a pure
    // function of the text, so each run of equal texts is checked once.
    std::string_view checked;
    bool any_checked = false;
    for (const auto& item : items) {
        if (auto target = check_attach_target(item.sql, item.params); !target) return Answer::failure(target.error());
        if (any_checked && checked == item.sql) continue;
        if (auto verdict = sql_guard::guard_sql_statement(item.sql, Mode::Normal); !verdict)
            return Answer::failure(verdict.error());
        checked = item.sql;
        any_checked = true;
    }
    const bool own = sqlite3_get_autocommit(conn.raw()) != 0;
    if (own) {
        if (auto begun = run_own(conn, "BEGIN IMMEDIATE"); !begun) return Answer::failure(begun.error());
    }
    Status ran;
    {
        sql_guard::Authorizer::PageScope scope(conn.authorizer(), Mode::Normal);
        ran = run_batch_statements(conn, items);
    }
    if (!ran) {
        if (own) (void)run_own(conn, "ROLLBACK");
        return Answer::failure(ran.error());
    }
    if (own) return commit_or_rollback(conn);
    return Answer::null();
}

Answer meta_set(AppHandle& app, Ref args) {
    Args a("meta_set", args);
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(key, a.text("key"));
    TAKE(value, a.text("value"));
    auto conn_lock = db->conn.lock();
    return run_fixed_meta(**conn_lock, "INSERT OR REPLACE INTO main.meta (key, value) VALUES (?1, ?2)", key, &value);
}

Answer meta_del(AppHandle& app, Ref args) {
    Args a("meta_del", args);
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(key, a.text("key"));
    auto conn_lock = db->conn.lock();
    return run_fixed_meta(**conn_lock, "DELETE FROM main.meta WHERE key = ?1", key, nullptr);
}

}  // namespace brackwin::commands
