#include "db/reads_together.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "base/workers.hpp"
#include "db/row_writer.hpp"
#include "db/sql_tokens.hpp"
#include "db/statement.hpp"
#include "db/statements.hpp"
#include "sql_guard/guard.hpp"

namespace brackwin::db {

namespace {

Result<std::string> rows_of(Connection& conn, const PageStatement& statement) {
    std::string out;
    auto write_rows = [&](sqlite3_stmt* s) -> Status {
        if (!sqlite3_stmt_readonly(s)) return error(std::string(kReadsOnly));
        RowWriter writer(s);
        TRY(each_row(conn, s, [&](sqlite3_stmt* row) { writer.write_row(row); }));
        out = writer.finish();
        return {};
    };
    TRY(run_page_sql(conn, PageSql::of_statements({&statement, 1}, write_rows)));
    return out;
}

// SQLite matches the names of schema objects without regard to ASCII case, as NOCASE compares, and a
// temporary table or view hides a table of the file and a table-valued function of SQLite's own
// (json_each, read without arguments) alike; the readers would still reach what it hides.
bool others_see_the_same(Connection& conn) {
    if (sqlite3_get_autocommit(conn.raw()) == 0) return false;
    auto hidden = query_i64(conn.raw(),
                            "SELECT (SELECT COUNT(*) FROM pragma_database_list WHERE name COLLATE NOCASE NOT IN "
                            "('main', 'temp')) + "
                            "(SELECT COUNT(*) FROM temp.sqlite_master WHERE type IN ('table', 'view') AND name "
                            "COLLATE NOCASE IN (SELECT name FROM main.sqlite_master UNION ALL SELECT name FROM "
                            "pragma_module_list))");
    return hidden && *hidden == 0;
}

// Whether a statement's answer or effect can depend on which connection runs it: one naming the
// temporary schema (its tables are the shared connection's alone), asking after the connection's
// own last changes or settings (pragmas, also as table functions), or controlling a transaction,
// which on a lane would pin that lane's old view of the file. A plain text screen, so a false
// alarm only runs the statement in turn.
bool may_differ_between_connections(std::string_view sql) {
    std::string lower = sql_guard::strip_sql_comments(sql);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view word : {"temp", "changes", "last_insert_rowid", "pragma"})
        if (lower.find(word) != std::string::npos) return true;
    return is_transaction_control(sql);
}

Result<std::unique_ptr<Connection>> open_reader(Connection& shared) {
    const char* file = sqlite3_db_filename(shared.raw(), "main");
    if (file == nullptr || *file == '\0') return error("no file to read beside the shared connection");
    TRY_SET(reader, Connection::open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX));
    // Read through a mapping of the file's first 256 MiB: each reader then keeps its view of the
    // file warm in pages the system shares with its file cache, without a page cache of its own
    // to fill (the shared connection's holds 128 MiB).
    TRY(conn_execute_batch(*reader, "PRAGMA busy_timeout = 5000; PRAGMA mmap_size = 268435456;"));
    return reader;
}

}  // namespace

Result<std::vector<std::string>> read_together(Connection& conn, std::span<const PageStatement> statements) {
    const size_t n = statements.size();
    std::vector<std::optional<std::string>> rows(n);
    // A statement a lane stopped at the time budget would only spend the budget again in turn.
    std::vector<std::optional<std::string>> stopped(n);
    const size_t lanes = n < 2 || !others_see_the_same(conn) ? 1 : std::min<size_t>(n, worker_count(available_parallelism()));
    // A statement a lane failed or passed over runs again on the shared connection, whose failure answers.
    if (lanes > 1) {
        // Each lane opens and uses its own reader slot only.
        if (conn.readers().size() < lanes) conn.readers().resize(lanes);
        run_scoped_threads(lanes, [&](size_t lane) {
            try {
                std::unique_ptr<Connection>& reader = conn.readers()[lane];
                if (!reader) {
                    auto opened = open_reader(conn);
                    if (!opened) return;
                    reader = std::move(*opened);
                }
                for (size_t i = lane; i < n; i += lanes) {
                    if (may_differ_between_connections(statements[i].sql)) continue;
                    auto got = rows_of(*reader, statements[i]);
                    if (sqlite3_get_autocommit(reader->raw()) == 0) {
                        // Whatever left the lane inside a transaction was meant for the shared
                        // connection, where the page's next statements run: it runs there in turn.
                        // The lane starts again from a fresh connection.
                        reader.reset();
                        return;
                    }
                    if (got) {
                        rows[i] = std::move(*got);
                    } else {
                        if (reader->budget_ran_out()) stopped[i] = got.error();
                        // Whatever went wrong, the next call starts from a fresh connection.
                        reader.reset();
                        return;
                    }
                }
            } catch (...) {
                // Left unanswered: the shared connection runs it again below, where a failure is answered.
            }
        });
    }
    for (size_t i = 0; i < n; ++i) {
        if (rows[i]) continue;
        if (stopped[i]) return error(std::move(*stopped[i]));
        auto got = rows_of(conn, statements[i]);
        if (!got) return std::move(got).take_error();
        rows[i] = std::move(*got);
    }
    std::vector<std::string> out;
    out.reserve(n);
    for (auto& r : rows) out.push_back(std::move(*r));
    return out;
}

}  // namespace brackwin::db
