#include "bulk/import_undo.hpp"

#include <algorithm>

#include "db/own_work.hpp"
#include "db/statement.hpp"
#include "db/statements.hpp"

namespace brackwin::bulk {

namespace {

// Rows of the batch per step: small enough for steady progress, large enough that the steps cost
// little beside the rows they delete.
constexpr int64_t kRowsPerStep = 20000;

// The last id of the next step's rows: the batch's rows above `after`, at most kRowsPerStep of them.
// The walk goes by the rows the file holds, never by the ids between them, so a file whose ids
// reach the top of the range (or leave wide gaps) costs no more than its rows.
constexpr const char* kStepEnd =
    "SELECT MAX(id) FROM (SELECT id FROM transactions WHERE id > ?1 AND import_batch = ?2 ORDER BY id LIMIT ?3)";

// The script's three row deletes (tag links, splits, transactions of the batch), for the ids above
// `after` up to and including `last`.
constexpr const char* kStepDeletes[] = {
    ("DELETE FROM txn_tags WHERE txn_id IN (SELECT id FROM transactions WHERE id > ?1 AND id <= ?2 AND "
     "import_batch = ?3)"),
    "DELETE FROM splits WHERE txn_id IN (SELECT id FROM transactions WHERE id > ?1 AND id <= ?2 AND import_batch = ?3)",
    "DELETE FROM transactions WHERE id > ?1 AND id <= ?2 AND import_batch = ?3",
};

// Share of the progress bar the batch's rows take; the rest is the balances and the names.
constexpr double kRowsShare = 0.9;

Status delete_rows(db::Connection& conn, const ImportUndo& undo, const fast_import::ProgressSink& progress) {
    int64_t after = std::max<int64_t>(undo.base, 0);
    TRY_SET(count, db::prepare(conn.raw(), "SELECT COUNT(*) FROM transactions WHERE id > ?1 AND import_batch = ?2"));
    sqlite3_bind_int64(count.get(), 1, after);
    db::bind_text(count.get(), 2, undo.batch);
    TRY(db::step_one_row(count.get()));
    const int64_t total = db::column_i64(count.get(), 0);
    TRY_SET(step_end, db::prepare(conn.raw(), kStepEnd));
    std::vector<db::Statement> deletes;
    for (const char* sql : kStepDeletes) {
        TRY_SET(stmt, db::prepare(conn.raw(), sql));
        deletes.push_back(std::move(stmt));
    }
    int64_t deleted = 0;
    for (;;) {
        sqlite3_reset(step_end.get());
        sqlite3_bind_int64(step_end.get(), 1, after);
        db::bind_text(step_end.get(), 2, undo.batch);
        sqlite3_bind_int64(step_end.get(), 3, kRowsPerStep);
        TRY(db::step_one_row(step_end.get()));
        if (sqlite3_column_type(step_end.get(), 0) == SQLITE_NULL) break;
        const int64_t last = db::column_i64(step_end.get(), 0);
        sqlite3_reset(step_end.get());
        for (auto& stmt : deletes) {
            sqlite3_bind_int64(stmt.get(), 1, after);
            sqlite3_bind_int64(stmt.get(), 2, last);
            db::bind_text(stmt.get(), 3, undo.batch);
            TRY(db::step_without_rows(conn, stmt.get()));
        }
        deleted += sqlite3_changes(conn.raw());
        after = last;
        if (progress)
            progress("undo", kRowsShare * static_cast<double>(std::min(deleted, total)) /
                                 static_cast<double>(std::max<int64_t>(total, 1)));
    }
    return {};
}

Status run_steps(db::Connection& conn, const ImportUndo& undo, const fast_import::ProgressSink& progress) {
    const auto statements = batch_undo_statements(undo.batch, undo.base);
    TRY(db::conn_execute_batch(conn, statements.front()));
    TRY(delete_rows(conn, undo, progress));
    // The investment rows, the balances, then the names the import made.
    for (size_t i = 4; i < statements.size(); ++i) TRY(db::conn_execute_batch(conn, statements[i]));
    if (undo.above) TRY(db::conn_execute_batch(conn, created_names_undo_sql(*undo.above)));
    return {};
}

}  // namespace

Status run_import_undo(db::Connection& conn, const ImportUndo& undo, const fast_import::ProgressSink& progress) {
    // The undo journal's triggers are switched off by the page for an import's step; every other trigger of
    // the page's is set aside, since the undo runs without the page's time budget.
    TRY_SET(own, db::OwnWork::enter(conn, "the undo"));
    // The deletes count on the schema's cascades (an account the import made takes the rows still in it
    // along): foreign keys the page switched off are on for the undo and off again after it. Inside a
    // transaction of the page's the setting cannot change, and the undo is not started.
    TRY_SET(keys, db::query_i64(conn.raw(), "PRAGMA foreign_keys"));
    if (keys == 0) {
        TRY(db::conn_execute_batch(conn, "PRAGMA foreign_keys = ON"));
        TRY_SET(now, db::query_i64(conn.raw(), "PRAGMA foreign_keys"));
        if (now == 0)
            return error("Foreign keys are switched off inside an open transaction, so the undo was not started. "
                         "Reload the page and try again.");
    }
    if (progress) progress("undo", 0.0);
    TRY(db::conn_execute_batch(conn, "SAVEPOINT brackwin_import_undo"));
    Status ran = run_steps(conn, undo, progress);
    if (!ran) (void)db::conn_execute_batch(conn, "ROLLBACK TO brackwin_import_undo");
    Status released = db::conn_execute_batch(conn, "RELEASE brackwin_import_undo");
    if (keys == 0) (void)db::conn_execute_batch(conn, "PRAGMA foreign_keys = OFF");
    Status left = own.leave();
    if (!ran) return ran;
    TRY(released);
    TRY(left);
    if (progress) progress("undo", 1.0);
    return {};
}

}  // namespace brackwin::bulk
