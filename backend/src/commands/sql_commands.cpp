#include "commands/sql_commands.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include "base/text.hpp"
#include "commands/args.hpp"
#include "db/row_writer.hpp"
#include "db/own_work.hpp"
#include "db/page_sql.hpp"
#include "db/reads_together.hpp"
#include "db/statement.hpp"
#include "db/statements.hpp"
#include "files/data_file.hpp"
#include "schema/migrations.hpp"

namespace brackwin::commands {

using json::Ref;
using sql_guard::Mode;

namespace {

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
    TRY_SET(current, files::read_user_version(conn));
    if (current != version - 1)
        return error("SQL rejected: migration " + std::to_string(version) + " cannot run on a data file at version " +
                     std::to_string(current));
    return {};
}

struct BatchItem {
    std::string_view sql;
    Ref params;
    std::string decoded;  // the text when the JSON string held escapes
};

// Reads and checks every statement before anything runs.
Result<std::vector<BatchItem>> read_statements(const Args& a) {
    TRY_SET(list, a.required("stmts"));
    const Ref stmts = list;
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

// The gate's statement list; it points into `items`, which must outlive it.
std::vector<db::PageStatement> page_statements(const std::vector<BatchItem>& items) {
    std::vector<db::PageStatement> statements;
    statements.reserve(items.size());
    for (const auto& item : items) statements.push_back({item.sql, item.params});
    return statements;
}

Answer run_fixed_meta(db::Connection& conn, const char* sql, const std::string& key, const std::string* value) {
    // A temporary trigger of the page's is coded into the statement here, so a
    // refusal can come from preparing, and the trigger runs under the page's time budget.
    db::Connection::BudgetScope budget(conn);
    auto prepared = db::prepare(conn.raw(), sql);
    if (!prepared) return Answer::failure(db::with_refusal_text(conn, prepared.error()));
    db::Statement stmt = std::move(prepared).value();
    db::bind_text(stmt.get(), 1, key);
    if (value) db::bind_text(stmt.get(), 2, *value);
    if (auto ran = db::step_without_rows(conn, stmt.get()); !ran) return Answer::failure(ran.error());
    return Answer::null();
}

// A trigger of the page's can quietly skip or undo the write (RAISE(IGNORE)),
// so the row is read back: the answer says what the file holds.
Answer check_meta_row(db::Connection& conn, const std::string& key, const std::string* value) {
    auto read = db::prepare(conn.raw(), "SELECT value FROM main.meta WHERE key = ?1");
    if (!read) return Answer::failure(read.error());
    db::bind_text(read->get(), 1, key);
    auto row = db::step(read->get());
    if (!row) return Answer::failure(row.error());
    const bool held = value ? *row && db::column_text(read->get(), 0) == *value && !db::column_is_null(read->get(), 0)
                            : !*row;
    if (held) return Answer::null();
    return Answer::failure("The setting \"" + key + "\" was not " + (value ? "saved" : "removed") +
                           ": a trigger on the meta table stopped the change.");
}

}  // namespace

Answer db_query(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(sql, a.text("sql"));
    TAKE(params, a.values("params"));

    std::string out;
    {
        auto conn_lock = db->conn.lock();
        db::Connection& conn = **conn_lock;
        const db::PageStatement statement{sql, params};
        auto write_rows = [&](sqlite3_stmt* s) -> Status {
            db::RowWriter writer(s);
            TRY(db::each_row(conn, s, [&](sqlite3_stmt* row) { writer.write_row(row); }));
            out = writer.finish();
            return {};
        };
        if (auto ran = db::run_page_sql(conn, db::PageSql::of_statements({&statement, 1}, write_rows)); !ran)
            return Answer::failure(ran.error());
    }
    return Answer::json(std::move(out));
}

// Read-only statements the page sends together, answered as one array of their row arrays.
Answer db_query_all(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(items, read_statements(a));
    const std::vector<db::PageStatement> statements = page_statements(items);

    std::string out = "[";
    {
        auto conn_lock = db->conn.lock();
        auto answers = db::read_together(**conn_lock, statements);
        if (!answers) return Answer::failure(answers.error());
        for (size_t i = 0; i < answers->size(); ++i) {
            if (i > 0) out += ',';
            out += (*answers)[i];
        }
    }
    out += ']';
    return Answer::json(std::move(out));
}

Answer db_run(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(sql, a.text("sql"));
    TAKE(params, a.values("params"));

    auto conn_lock = db->conn.lock();
    db::Connection& conn = **conn_lock;
    const db::PageStatement statement{sql, params};
    auto step = [&](sqlite3_stmt* s) { return db::step_without_rows(conn, s); };
    if (auto ran = db::run_page_sql(conn, db::PageSql::of_statements({&statement, 1}, step)); !ran)
        return Answer::failure(ran.error());
    return Answer::json("{\"changes\":" + std::to_string(sqlite3_changes64(conn.raw())) +
                        ",\"lastId\":" + std::to_string(sqlite3_last_insert_rowid(conn.raw())) + "}");
}

Answer db_exec(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(sql, a.text("sql"));

    auto conn_lock = db->conn.lock();
    if (auto ran = db::run_page_sql(**conn_lock, db::PageSql::of_script(sql, Mode::Normal)); !ran)
        return Answer::failure(ran.error());
    return Answer::null();
}

Answer db_migrate(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(sql, a.text("sql"));
    TAKE(version, a.i64("version"));
    TAKE(page_part, split_shipped_migration(sql, version));
    const std::string_view shipped = std::string_view(sql).substr(0, sql.size() - page_part.size());

    auto conn_lock = db->conn.lock();
    db::Connection& conn = **conn_lock;
    bool begun = false;
    // A shipped script is the program's own work and runs without the page's time budget. The page's
    // triggers are set aside before the transaction begins and come back after it ends, so a rollback
    // cannot take their return back with it.
    std::optional<db::OwnWork> own;
    db::PageSql migration = db::PageSql::of_migration(shipped, page_part);
    migration.before = [&]() -> Status {
        TRY_SET(entered, db::OwnWork::enter(conn, "the migration"));
        own.emplace(std::move(entered));
        TRY(run_own(conn, "BEGIN IMMEDIATE"));
        begun = true;
        // Read inside the transaction, so the version the step is checked against is the one it replaces.
        return next_version_check(conn, version);
    };
    Status ran = db::run_page_sql(conn, migration);
    if (ran && begun) ran = run_own(conn, "PRAGMA user_version = " + std::to_string(version));
    if (!ran && begun) (void)run_own(conn, "ROLLBACK");
    Answer answer = !ran ? Answer::failure(ran.error()) : commit_or_rollback(conn);
    if (!own) return answer;
    Status left = own->leave();
    if (answer.ok && !left) return Answer::failure("The migration was made, but " + left.error());
    return answer;
}

Answer db_batch(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(items, read_statements(a));
    const std::vector<db::PageStatement> statements = page_statements(items);

    auto conn_lock = db->conn.lock();
    db::Connection& conn = **conn_lock;
    // Inside the page's own transaction the batch joins it; otherwise it is one transaction of its own.
    const bool own = sqlite3_get_autocommit(conn.raw()) != 0;
    bool begun = false;
    db::PageSql batch =
        db::PageSql::of_statements(statements, [&](sqlite3_stmt* s) { return db::step_without_rows(conn, s); });
    batch.before = [&]() -> Status {
        if (own) TRY(run_own(conn, "BEGIN IMMEDIATE"));
        begun = own;
        return {};
    };
    if (auto ran = db::run_page_sql(conn, batch); !ran) {
        if (begun) (void)run_own(conn, "ROLLBACK");
        return Answer::failure(ran.error());
    }
    if (own) return commit_or_rollback(conn);
    return Answer::null();
}

Answer meta_set(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(key, a.text("key"));
    TAKE(value, a.text("value"));
    auto conn_lock = db->conn.lock();
    db::Connection& conn = **conn_lock;
    Answer ran = run_fixed_meta(conn, "INSERT OR REPLACE INTO main.meta (key, value) VALUES (?1, ?2)", key, &value);
    if (!ran.ok) return ran;
    return check_meta_row(conn, key, &value);
}

Answer meta_del(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(key, a.text("key"));
    auto conn_lock = db->conn.lock();
    db::Connection& conn = **conn_lock;
    Answer ran = run_fixed_meta(conn, "DELETE FROM main.meta WHERE key = ?1", key, nullptr);
    if (!ran.ok) return ran;
    return check_meta_row(conn, key, nullptr);
}

}  // namespace brackwin::commands
