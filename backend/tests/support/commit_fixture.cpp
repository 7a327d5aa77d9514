#include "commit_fixture.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fast_import/qif_reader.hpp"
#include "fast_import/staging.hpp"

namespace brackwin::testing {

namespace {

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "commit fixture: %s\n", what.c_str());
    std::abort();
}

std::vector<std::vector<std::string>> rows_of(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) broken(sqlite3_errmsg(db) + (": " + sql));
    std::vector<std::vector<std::string>> out;
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            auto t = sqlite3_column_type(s, i);
            if (t == SQLITE_NULL) row.emplace_back("NULL");
            else {
                auto p = sqlite3_column_text(s, i);
                row.emplace_back((t == SQLITE_TEXT ? "'" : "") + std::string(reinterpret_cast<const char*>(p)));
            }
        }
        out.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    return out;
}

void exec(sqlite3* db, const std::string& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) broken(msg ? msg : "exec");
}

}  // namespace

fast_import::StagedImport stage_text(db::Connection& conn, std::string_view qif, unsigned workers) {
    auto staged = fast_import::stage_import(conn, fast_import::parse_qif_text(qif, fast_import::DateOrder::MDY, workers),
                                            {}, 0.0, workers);
    if (!staged) broken(staged.error());
    return std::move(staged).value();
}

std::string dump_data(sqlite3* db, std::string_view skip_columns) {
    std::string out;
    std::string skip = "," + std::string(skip_columns) + ",";
    for (const auto& t : rows_of(db, "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                     "'sqlite_%' ORDER BY name")) {
        const std::string table = t[0].substr(1);
        std::string cols, order;
        int count = 0;
        for (const auto& c : rows_of(db, "SELECT name FROM pragma_table_info('" + table + "')")) {
            std::string name = c[0].substr(1);
            if (skip.find("," + name + ",") != std::string::npos) continue;
            cols += (cols.empty() ? "" : ",") + ("\"" + name + "\"");
            order += (order.empty() ? "" : ",") + std::to_string(++count);
        }
        out += "## " + table + "\n";
        for (const auto& row : rows_of(db, "SELECT " + cols + " FROM main.\"" + table + "\" ORDER BY " + order)) {
            for (const auto& v : row) out += v + "|";
            out += "\n";
        }
    }
    return out;
}

std::string dump_schema(sqlite3* db) {
    std::string out;
    for (const auto& r : rows_of(db, "SELECT type, name, sql FROM main.sqlite_master ORDER BY type, name"))
        out += r[0] + " " + r[1] + " " + r[2] + "\n";
    return out;
}

void install_undo_journal(sqlite3* db) {
    exec(db,
         "CREATE TEMP TABLE IF NOT EXISTS undolog (seq INTEGER PRIMARY KEY, sql TEXT, label TEXT);"
         "CREATE TEMP TABLE IF NOT EXISTS redolog (seq INTEGER PRIMARY KEY, sql TEXT, label TEXT);"
         "CREATE TEMP TABLE IF NOT EXISTS undo_state (active INTEGER);"
         "INSERT INTO undo_state (active) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM undo_state);");
    for (const char* table : {"accounts", "categories", "payees", "transactions", "splits", "tags", "txn_tags"}) {
        const std::string t = table;
        exec(db, "CREATE TEMP TRIGGER undo_" + t + "_i AFTER INSERT ON " + t +
                     " WHEN (SELECT active FROM undo_state) = 1 BEGIN INSERT INTO undolog (sql) VALUES ('DELETE FROM " +
                     t + " WHERE rowid=' || NEW.rowid); END;"
                     "CREATE TEMP TRIGGER undo_" + t + "_d AFTER DELETE ON " + t +
                     " WHEN (SELECT active FROM undo_state) = 1 BEGIN INSERT INTO undolog (sql) VALUES ('-- restore " +
                     t + " ' || OLD.rowid); END;");
    }
}

std::string temp_triggers(sqlite3* db) {
    std::string out;
    for (const auto& r : rows_of(db, "SELECT name, sql FROM temp.sqlite_master WHERE type = 'trigger' ORDER BY name"))
        out += r[0] + " " + r[1] + "\n";
    return out;
}

std::string balance_mismatch(sqlite3* db) {
    auto rows = rows_of(db,
                        "SELECT a.id, a.balance_cached, COALESCE((SELECT SUM(amount) FROM transactions t WHERE "
                        "t.account_id = a.id), 0) AS s FROM accounts a WHERE a.balance_cached IS NOT s");
    if (rows.empty()) return "";
    return "account " + rows[0][0] + " caches " + rows[0][1] + " but holds " + rows[0][2];
}

std::string snapshot_mismatch(sqlite3* db, std::string_view first_month, std::string_view today) {
    // What the reports read, computed by SQL from the transactions alone: each account's balance at every month
    // end up to today (and at today), against the latest row at or before it; and every row's own balance.
    const std::string sql =
        "WITH RECURSIVE months(m) AS (SELECT '" + std::string(first_month) + "-01' UNION ALL SELECT date(m, '+1 month') "
        "FROM months WHERE date(m, '+1 month') <= '" + std::string(today) + "'), "
        "ends AS (SELECT MIN(date(m, '+1 month', '-1 day'), '" + std::string(today) + "') AS asof FROM months), "
        "expected AS (SELECT a.id AS account_id, e.asof, COALESCE((SELECT SUM(amount) FROM transactions t WHERE "
        "t.account_id = a.id AND t.date <= e.asof), 0) AS balance FROM accounts a, ends e), "
        "read AS (SELECT account_id, asof, COALESCE((SELECT balance FROM balance_snapshots s WHERE s.account_id = "
        "x.account_id AND s.asof <= x.asof ORDER BY s.asof DESC LIMIT 1), 0) AS balance FROM expected x) "
        "SELECT 'missing or wrong', account_id, asof, balance FROM (SELECT * FROM expected EXCEPT SELECT * FROM read) "
        "UNION ALL SELECT 'unexpected', account_id, asof, balance FROM balance_snapshots s WHERE s.asof > '" +
        std::string(today) + "' OR s.balance != COALESCE((SELECT SUM(amount) FROM transactions t WHERE "
        "t.account_id = s.account_id AND t.date <= s.asof), 0) LIMIT 1";
    auto rows = rows_of(db, sql);
    if (rows.empty()) return "";
    return rows[0][0] + ": account " + rows[0][1] + " " + rows[0][2] + " " + rows[0][3];
}

bulk::CommitOptions commit_options(std::string batch, std::string today, size_t shards, unsigned workers) {
    bulk::CommitOptions o;
    o.shard_count = shards;
    o.batch = std::move(batch);
    o.today = std::move(today);
    o.switch_journal = true;
    o.parallelism = workers;
    return o;
}

}  // namespace brackwin::testing
