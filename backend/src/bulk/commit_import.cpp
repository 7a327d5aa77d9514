#include "bulk/commit_import.hpp"

#include <cstdio>
#include <optional>

#include "base/text.hpp"
#include "bulk/commit_core.hpp"
#include "bulk/shards.hpp"
#include "bulk/snapshot_rebuild.hpp"
#include "base/workers.hpp"
#include "db/own_work.hpp"
#include "db/statement.hpp"

namespace brackwin::bulk {

namespace {

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Everything the commit changes on the connection, and how to put it back.
struct ConnectionChanges {
    sqlite3* db = nullptr;
    bool journal_switched = false;
    bool pragmas_set = false;
    int64_t foreign_keys = 1;
    int64_t cache_size = -16384;
    int64_t threads = 0;  // the core may change it for index builds
    std::vector<ImportShard> shards;

    // Runs every step whatever the others do. The page's triggers come back
    // after, as the commit leaves its own work.
    void restore() {
        detach_shards(db, shards);
        shards.clear();
        if (pragmas_set)
            (void)db::exec(db, "PRAGMA foreign_keys = " + std::to_string(foreign_keys) +
                               "; PRAGMA cache_size = " + std::to_string(cache_size) +
                               "; PRAGMA threads = " + std::to_string(threads) + ";");
        if (journal_switched) (void)db::exec(db, "PRAGMA journal_mode = WAL");
    }
};

}  // namespace

CommitOutcome commit_import(db::Connection& conn, const fast_import::StagedImport& staged,
                            const CommitOptions& options, const fast_import::ProgressSink& progress) {
    CommitOutcome outcome;
    // The commit may take the file out of WAL mode, which no other open connection allows.
    conn.close_readers();
    sqlite3* db = conn.raw();
    const auto total_clock = Clock::now();
    ImportCommitSummary summary;
    summary.batch = options.batch;
    auto phase_clock = Clock::now();

    if (!is_calendar_date(options.today)) {
        outcome.result = error("Invalid import date " + options.today + "; expected YYYY-MM-DD.");
        return outcome;
    }
    // The page's open transaction is the page's: the commit neither joins it
    // (its rollback would take the page's work along) nor ends it.
    if (!sqlite3_get_autocommit(db)) {
        outcome.result = error("An import cannot start while a transaction is open; finish it first.");
        return outcome;
    }

    const auto included =
        included_rows(staged, worker_count(options.parallelism ? options.parallelism : available_parallelism()));
    const size_t n = included.size();
    summary.skipped = staged.rows.size() - n;

    std::optional<db::OwnWork> own;
    ConnectionChanges changes;
    changes.db = db;
    auto prepare_connection = [&]() -> Status {
        TRY_SET(existing, db::query_i64(db, "SELECT COUNT(*) FROM transactions"));
        const bool bulk = n >= kBulkMinimum && static_cast<int64_t>(n) > existing;
        TRY_SET(journal, db::query_text(db, "PRAGMA journal_mode"));
        // Whatever mode the page left (MEMORY or OFF give up crash safety), the
        // commit starts from the program's own WAL and ends there again.
        if (!ascii_iequals(journal.value_or(""), "wal")) {
            TRY_SET(switched, db::query_text(db, "PRAGMA journal_mode = WAL"));
            if (!ascii_iequals(switched.value_or(""), "wal"))
                return error("The import needs the data file in WAL mode, but SQLite kept journal mode " +
                             switched.value_or("") + ".");
            journal = switched;
            changes.journal_switched = true;
        }
        summary.journal = journal.value_or("");
        if (bulk && options.switch_journal && ascii_iequals(summary.journal, "wal")) {
            TRY(db::query_text(db, "PRAGMA wal_checkpoint(TRUNCATE)"));
            TRY_SET(switched, db::query_text(db, "PRAGMA journal_mode = DELETE"));
            changes.journal_switched = true;
            summary.journal = switched.value_or("");
        }
        TRY_SET(fk, db::query_i64(db, "PRAGMA foreign_keys"));
        TRY_SET(cache, db::query_i64(db, "PRAGMA cache_size"));
        TRY_SET(threads, db::query_i64(db, "PRAGMA threads"));
        changes.foreign_keys = fk;
        changes.cache_size = cache;
        changes.threads = threads;
        changes.pragmas_set = true;
        TRY(db::exec(db, "PRAGMA foreign_keys = OFF; PRAGMA cache_size = -262144;"));
        // The page's temporary triggers are set aside for the commit (the undo journal's among them: the
        // commit leaves one undo step of its own instead of a journal row per row), and made again after.
        TRY_SET(entered, db::OwnWork::enter(conn, "the import"));
        own.emplace(std::move(entered));
        if (bulk && n >= kShardMinimum) {
            auto shards = prepare_import_shards(db, options.shard_count);
            if (shards) changes.shards = std::move(*shards);
            else std::fprintf(stderr, "shards off: %s\n", shards.error().c_str());
        }
        record_phase_time(phase_clock, summary, "prepare");
        CoreInputs in{&changes.shards, &staged, &included, bulk, &options, &progress};
        auto core = commit_import_core(db, in, summary, phase_clock);
        // Only the commit's own transaction can be open here: none was open
        // when it began.
        if (!core && !sqlite3_get_autocommit(db)) (void)db::exec(db, "ROLLBACK");
        return core;
    };

    Status body;
    try {
        body = prepare_connection();
    } catch (...) {
        if (!sqlite3_get_autocommit(db)) (void)db::exec(db, "ROLLBACK");
        own.reset();
        changes.restore();
        throw;
    }
    outcome.committed = body.ok();
    Status restored = own ? own->leave() : Status{};
    changes.restore();
    if (!body) {
        outcome.result = std::move(body).take_error();
        return outcome;
    }
    if (!restored) {
        outcome.result = error("The import was committed, but " + restored.error());
        return outcome;
    }
    record_phase_time(phase_clock, summary, "restore");
    summary.total_ms = ms_since(total_clock);
    if (progress) progress("done", 1.0);
    outcome.result = std::move(summary);
    return outcome;
}

}  // namespace brackwin::bulk
