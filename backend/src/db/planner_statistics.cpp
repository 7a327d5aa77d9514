#include "db/planner_statistics.hpp"

#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db/statement.hpp"
#include "db/statements.hpp"

namespace brackwin::db {

namespace {

Status drop_tables(Connection& conn, const std::vector<std::string>& names) {
    for (const auto& name : names) TRY(conn_execute_batch(conn, "DROP TABLE main." + quoted_identifier(name)));
    return {};
}

}  // namespace

Status clear_planner_statistics(Connection& conn) {
    TRY_SET(found, prepare(conn.raw(), "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name LIKE "
                                       "'sqlite\\_stat%' ESCAPE '\\'"));
    std::vector<std::string> names;
    TRY(each_row(found.get(), [&](sqlite3_stmt* row) { names.emplace_back(column_text(row, 0)); }));
    if (names.empty()) return {};
    TRY(conn_execute_batch(conn, "SAVEPOINT brackwin_statistics"));
    // NOTE: SQLite keeps the statistics it read at open after their tables are dropped. Analysing the
    // schema table alone gathers nothing (SQLite skips its own tables) but reads the statistics again:
    // none, so every index gets SQLite's defaults. It makes an empty sqlite_stat1, dropped again.
    Status done = drop_tables(conn, names);
    if (done) done = conn_execute_batch(conn, "ANALYZE main.sqlite_master");
    if (done) done = drop_tables(conn, {"sqlite_stat1"});
    if (!done) {
        (void)conn_execute_batch(conn, "ROLLBACK TO brackwin_statistics; RELEASE brackwin_statistics");
        return error("This data file holds planner statistics (" + names.front() +
                     ") that Brackwin does not make, and they could not be removed: " + done.error());
    }
    return conn_execute_batch(conn, "RELEASE brackwin_statistics");
}

}  // namespace brackwin::db
