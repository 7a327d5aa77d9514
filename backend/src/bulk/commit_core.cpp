#include "bulk/commit_core.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "bulk/name_directory.hpp"
#include "bulk/name_resolution.hpp"
#include "bulk/snapshot_rebuild.hpp"
#include "bulk/undo_script.hpp"
#include "base/text.hpp"
#include "db/shipped_schema.hpp"
#include "db/statement.hpp"
#include "base/workers.hpp"

namespace brackwin::bulk {

namespace {

int64_t env_threads(const char* value) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(value, &end, 10);
    if (end == value || *end != '\0' || errno != 0) return 0;
    return v;
}

// Indexes whose entries follow the row ids: each shard's run lands after the
// previous shard's, so the merge appends them and the shards build them in
// parallel (unless VARNEL_IMPORT_SHARD_IDX is "0"). Every other index (the
// account's date index among them) would take its entries from every shard
// all over the file's index, which costs more than sorting them once after the
// merge, and so is built then.
constexpr std::array<std::string_view, 2> kIdOrderedIndexes = {"splits_txn", "splits_memo"};

// The data file's page cache while the shards are merged and indexes built.
constexpr int64_t kAppendCacheKib = 16384;
// SQLite sorts an index build's keys in runs of up to the page cache's size,
// each run on one of its worker threads, then merges the runs; runs this small
// keep every worker busy and the sort's memory low.
constexpr int64_t kSortRunKib = 2048;

// Index builds sort on `workers` threads (the connection's own and SQLite's
// helpers), unless VARNEL_IMPORT_THREADS names the helper count.
Status prepare_index_builds(sqlite3* db, unsigned workers) {
    int64_t helpers = workers > 1 ? workers - 1 : 0;
    if (const char* threads = std::getenv("VARNEL_IMPORT_THREADS")) helpers = env_threads(threads);
    return db::exec(db, "PRAGMA threads = " + std::to_string(helpers) +
                            "; PRAGMA cache_size = " + std::to_string(-kSortRunKib));
}

// The named objects with the program's own definitions, to drop and make again:
// what a file stores is never run. An index of the user's own stays as it is.
Result<Defs> own_definitions(sqlite3* db, std::string_view names_sql) {
    TRY_SET(names, db::prepare(db, names_sql));
    std::vector<std::string> listed;
    TRY(db::each_row(names.get(), [&](sqlite3_stmt* row) { listed.emplace_back(db::column_text(row, 0)); }));
    Defs out;
    for (auto& name : listed) {
        if (db::shipped_type(name).empty()) continue;
        TRY_SET(sql, db::own_definition(db, name));
        out.emplace_back(std::move(name), std::move(sql));
    }
    return out;
}

}  // namespace

Defs filter_known_defs(const Defs& defs, const std::vector<std::string>& names) {
    Defs out;
    for (const auto& d : defs) {
        bool known = false;
        for (const auto& n : names) known = known || n == d.first;
        if (!known) out.push_back(d);
    }
    return out;
}

Status commit_import_core(sqlite3* db, const CoreInputs& in, ImportCommitSummary& summary,
                          Clock::time_point& phase_clock) {
    const auto& included = *in.included;
    const auto& progress = *in.progress;
    const unsigned workers = in.options->parallelism ? in.options->parallelism
                                                     : available_parallelism();
    TRY(db::exec(db, in.shards->empty() ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
    TRY_SET(tags_above, max_table_id(db, "tags"));
    TRY_SET(payees_above, max_table_id(db, "payees"));
    TRY_SET(categories_above, max_table_id(db, "categories"));
    TRY_SET(securities_above, max_table_id(db, "securities"));
    TRY_SET(accounts_above, max_table_id(db, "accounts"));
    const CreatedAbove created_above{tags_above, payees_above, categories_above, securities_above, accounts_above};

    TRY_SET(resolution, resolve_names(db, *in.staged, included, summary, workers));
    record_phase_time(phase_clock, summary, "resolve_names");

    TRY_SET(balance_triggers,
            own_definitions(db, "SELECT name FROM main.sqlite_master WHERE type = 'trigger' AND name LIKE "
                                "'accounts_balance_%'"));
    for (const auto& [name, sql] : balance_triggers) TRY(db::exec(db, "DROP TRIGGER " + db::quoted_identifier(name)));
    Defs candidates;
    if (in.bulk) {
        TRY_SET(found, own_definitions(db, "SELECT name FROM main.sqlite_master WHERE type = 'index' AND sql IS NOT "
                                           "NULL AND tbl_name IN ('transactions', 'splits', 'txn_tags')"));
        candidates = std::move(found);
    }
    if (const char* live = std::getenv("VARNEL_IMPORT_LIVE_IDX")) candidates = filter_known_defs(candidates, text::split_commas(live));
    Defs shard_indexes;
    const char* shard_flag = std::getenv("VARNEL_IMPORT_SHARD_IDX");
    if (!in.shards->empty() && (!shard_flag || std::string_view(shard_flag) != "0")) {
        for (const auto& d : candidates)
            for (std::string_view name : kIdOrderedIndexes)
                if (d.first == name) shard_indexes.push_back(d);
        candidates = filter_known_defs(candidates, {kIdOrderedIndexes.begin(), kIdOrderedIndexes.end()});
    }
    const Defs& dropped_indexes = candidates;
    if (const char* threads = std::getenv("VARNEL_IMPORT_THREADS"))
        TRY(db::exec(db, "PRAGMA threads = " + std::to_string(env_threads(threads))));
    for (const auto& [name, sql] : dropped_indexes) TRY(db::exec(db, "DROP INDEX " + db::quoted_identifier(name)));
    summary.rebuilt_indexes = !dropped_indexes.empty();
    TRY_SET(earliest, db::query_text(db, "SELECT MIN((SELECT MIN(t.date) FROM transactions t WHERE t.account_id = a.id)) "
                                     "FROM accounts a"));
    record_phase_time(phase_clock, summary, "drop_triggers_indexes");

    TRY_SET(top_txn, max_table_id(db, "transactions"));
    // Below zero the rows number on from 1: the undo takes the batch's rows above the base and above 0.
    const int64_t txn_base = std::max<int64_t>(top_txn, 0);
    TRY_SET(split_base, max_table_id(db, "splits"));
    const int64_t n = static_cast<int64_t>(included.size());
    TRY(new_ids_fit("transaction", txn_base, included.size()));
    TRY_SET(created_at, db::query_text(db, "SELECT CURRENT_TIMESTAMP"));
    const std::string txn_template =
        "(?,?,?,?,?,?,?,?,?,?,?," + db::sql_quote(in.options->batch) + "," + db::sql_quote(created_at.value_or("")) + ")";

    // The merge appends pages and the index builds below sort apart from the
    // page cache, so a large cache would only hold what is already written.
    if (!in.shards->empty()) TRY(db::exec(db, "PRAGMA cache_size = " + std::to_string(-kAppendCacheKib)));
    InsertInputs inputs{in.staged,    &included, &resolution, txn_base,      split_base,
                        txn_base + n, txn_template, in.shards, shard_indexes, workers};
    auto outcome = insert_shards_parallel(db, inputs, progress, phase_clock, summary);
    TRY(outcome.status);
    record_phase_time(phase_clock, summary, "insert_counterparts");
    if (progress) progress("commit", 0.7);

    {
        TRY_SET(update, db::prepare(db, "UPDATE accounts SET balance_cached = balance_cached + ? WHERE id = ?"));
        for (const auto& [account, delta] : outcome.aggregate.deltas) {
            sqlite3_bind_int64(update.get(), 1, delta);
            sqlite3_bind_int64(update.get(), 2, account);
            TRY(db::run(update.get()));
        }
    }
    for (const auto& [name, sql] : balance_triggers) TRY(db::run_one(db, sql));
    if (!dropped_indexes.empty()) TRY(prepare_index_builds(db, workers));
    for (const auto& [name, sql] : dropped_indexes) TRY(db::run_one(db, sql));
    record_phase_time(phase_clock, summary, "rebuild_indexes");
    if (progress) progress("commit", 0.85);

    std::unordered_map<int64_t, std::map<std::string, int64_t>> new_only_sums;
    {
        TRY_SET(has_txn, db::prepare(db, "SELECT EXISTS(SELECT 1 FROM transactions WHERE account_id = ? AND id <= ?)"));
        for (auto& [account, sums] : outcome.aggregate.date_sums) {
            sqlite3_bind_int64(has_txn.get(), 1, account);
            sqlite3_bind_int64(has_txn.get(), 2, txn_base);
            TRY(db::step_one_row(has_txn.get()));
            bool had = db::column_i64(has_txn.get(), 0) != 0;
            sqlite3_reset(has_txn.get());
            if (!had) new_only_sums.emplace(account, std::move(sums));
        }
    }
    std::optional<std::string> start_date = earliest;
    for (const auto& [account, date] : outcome.aggregate.first_dates)
        if (!start_date || date < *start_date) start_date = date;
    TRY_SET(written, rebuild_balance_snapshots(db, outcome.aggregate.first_dates, new_only_sums, start_date,
                                               in.options->today));
    (void)written;
    record_phase_time(phase_clock, summary, "snapshots");

    TRY_SET(has_undolog, db::query_i64(db, "SELECT COUNT(*) FROM temp.sqlite_master WHERE name = 'undolog'"));
    if (has_undolog > 0) {
        TRY(db::exec(db, "INSERT INTO temp.undolog (sql, label) VALUES (NULL, 'Import')"));
        TRY_SET(insert, db::prepare(db, "INSERT INTO temp.undolog (sql) VALUES (?)"));
        db::bind_text(insert.get(), 1, commit_undo_script(in.options->batch, txn_base, created_above));
        TRY(db::run(insert.get()));
    }
    if (progress) progress("commit", 0.95);
    TRY(db::exec(db, "COMMIT"));
    record_phase_time(phase_clock, summary, "commit");
    return {};
}

}  // namespace brackwin::bulk
