#include "native_bench/bench_data.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "base/workers.hpp"
#include "bulk/commit_import.hpp"
#include "commands/staged_import_ops.hpp"
#include "db/statement.hpp"
#include "db/statements.hpp"
#include "fast_import/qif_reader.hpp"
#include "fast_import/staging.hpp"

namespace brackwin::native_bench {

namespace {

constexpr uint64_t kPayees = 20;
// The two date indexes take each row at a scattered place (the dates cycle through twenty
// years), so with SQLite's default cache of 2 MB every insert past the first few thousand rows
// pushed a dirty index page out into the write-ahead log and read another back, the seeding
// slowing as the indexes grew. 256 MB holds them for 500,000 rows, as the bulk commit's cache does.
constexpr const char* kSeedCache = "PRAGMA cache_size = -262144";

uint64_t whole_ms_since(Clock::time_point start) {
    const auto elapsed = Clock::now() - start;
    if (elapsed.count() < 0) return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

Status run_cached(db::CachedStatement& s) { return db::run(s.get()); }

}  // namespace

std::string bench_date(uint64_t i) {
    // Every month has days 1 to 28, so a year takes 336 rows and the cycle 20 years.
    const uint64_t year = 2005 + (i / 336) % 20;
    const uint64_t month = (i / 28) % 12 + 1;
    const uint64_t day = i % 28 + 1;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04" PRIu64 "-%02" PRIu64 "-%02" PRIu64, year, month, day);
    return buf;
}

int64_t bench_amount(uint64_t i) {
    if (i % 7 == 0) return 250000;
    return -static_cast<int64_t>((37 * i) % 30000) - 1000;
}

Result<SeedResult> seed_bench_data(db::Connection& conn, uint64_t n, const std::string& batch) {
    sqlite3* raw = conn.raw();
    TRY(db::exec(raw, "INSERT OR IGNORE INTO accounts (id, name, type, balance_cached) VALUES (1, 'Bench Checking', 'checking', 0)"));
    TRY(db::exec(raw, "INSERT OR IGNORE INTO categories (id, name, is_income) VALUES (1, 'Food', 0)"));
    TRY_SET(cache, db::query_i64(raw, "PRAGMA cache_size"));
    TRY(db::exec(raw, kSeedCache));
    const auto start = Clock::now();
    // A failure below leaves the transaction open; closing the connection discards it.
    TRY(db::exec(raw, "BEGIN IMMEDIATE"));
    {
        TRY_SET(payee, db::sqlite_prepare_cached(conn, "INSERT OR IGNORE INTO payees (id, name) VALUES (?,?)"));
        for (uint64_t k = 0; k < kPayees; ++k) {
            sqlite3_bind_int64(payee.get(), 1, static_cast<int64_t>(k + 1));
            db::bind_text(payee.get(), 2, "Payee" + std::to_string(k));
            TRY(run_cached(payee));
        }
        TRY_SET(txn, db::sqlite_prepare_cached(conn,
            "INSERT INTO transactions (id, account_id, date, num, payee_id, memo, amount, status, fitid, inv_id, "
            "import_fp, import_batch) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"));
        TRY_SET(split, db::sqlite_prepare_cached(conn,
            "INSERT INTO splits (id, txn_id, category_id, transfer_account_id, link_split_id, memo, amount) "
            "VALUES (?,?,?,?,?,?,?)"));
        for (uint64_t i = 0; i < n; ++i) {
            const auto id = static_cast<int64_t>(i + 1);
            const int64_t amount = bench_amount(i);
            sqlite3_stmt* t = txn.get();
            sqlite3_bind_int64(t, 1, id);
            sqlite3_bind_int64(t, 2, 1);
            db::bind_text(t, 3, bench_date(i));
            sqlite3_bind_null(t, 4);
            sqlite3_bind_int64(t, 5, static_cast<int64_t>(i % kPayees + 1));
            sqlite3_bind_null(t, 6);
            sqlite3_bind_int64(t, 7, amount);
            db::bind_text(t, 8, "");
            sqlite3_bind_null(t, 9);
            sqlite3_bind_null(t, 10);
            db::bind_text(t, 11, "fp-" + std::to_string(i));
            db::bind_text(t, 12, batch);
            TRY(run_cached(txn));
            sqlite3_stmt* s = split.get();
            sqlite3_bind_int64(s, 1, id);
            sqlite3_bind_int64(s, 2, id);
            sqlite3_bind_int64(s, 3, 1);
            sqlite3_bind_null(s, 4);
            sqlite3_bind_null(s, 5);
            sqlite3_bind_null(s, 6);
            sqlite3_bind_int64(s, 7, amount);
            TRY(run_cached(split));
        }
    }
    TRY(db::exec(raw, "COMMIT"));
    const uint64_t elapsed = whole_ms_since(start);
    TRY(db::exec(raw, "PRAGMA cache_size = " + std::to_string(cache)));
    return SeedResult{elapsed, n};
}

Result<double> bench_snapshot_build(db::Connection& conn) {
    sqlite3* raw = conn.raw();
    const auto start = Clock::now();
    std::vector<int64_t> accounts;
    TRY_SET(ids, db::prepare(raw, "SELECT id FROM accounts"));
    TRY(db::each_row(ids.get(), [&](sqlite3_stmt* s) { accounts.push_back(db::column_i64(s, 0)); }));
    auto write = [&](int64_t account, const std::string& month, int64_t balance) -> Status {
        TRY_SET(ins, db::prepare(raw, "INSERT OR REPLACE INTO balance_snapshots (account_id, asof, balance) VALUES (?,?,?)"));
        sqlite3_bind_int64(ins.get(), 1, account);
        db::bind_text(ins.get(), 2, month + "-28");
        sqlite3_bind_int64(ins.get(), 3, balance);
        return db::run(ins.get());
    };
    for (int64_t account : accounts) {
        TRY_SET(rows, db::prepare(raw, "SELECT date, amount FROM transactions WHERE account_id=? ORDER BY date, id"));
        sqlite3_bind_int64(rows.get(), 1, account);
        int64_t balance = 0;
        std::string current;
        TRY(db::each_row(rows.get(), [&](sqlite3_stmt* s) -> Status {
            const std::string_view date = db::column_text(s, 0);
            // A date too short to carry a month cannot be placed in one.
            if (date.size() < 7) return error("a transaction of account " + std::to_string(account) + " has no month in its date");
            const std::string_view month = date.substr(0, 7);
            if (!current.empty() && current != month) TRY(write(account, current, balance));
            current = month;
            balance += db::column_i64(s, 1);
            return {};
        }));
        if (!current.empty()) TRY(write(account, current, balance));
    }
    return ms_since(start);
}

Result<BenchQifResult> bench_qif_import(db::Connection& conn, const std::string& path, const EnvLookup& env) {
    const auto t0 = Clock::now();
    std::ifstream in(path, std::ios::binary);
    if (!in) return error(text::display_form(path) + ": " + std::strerror(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad()) return error(text::display_form(path) + ": " + std::strerror(errno));
    const double read_ms = ms_since(t0);
    const unsigned parallelism = available_parallelism();
    auto parsed = fast_import::parse_qif_text(bytes, fast_import::DateOrder::MDY, parallelism);
    std::string().swap(bytes);
    const double parse_read_ms = ms_since(t0);
    std::fprintf(stderr, "read %.0f ms, parse+read %.0f ms\n", std::round(read_ms), std::round(parse_read_ms));
    std::fflush(stderr);
    auto noop = [](std::string_view, double) {};
    TRY_SET(staged_value, fast_import::stage_import(conn, std::move(parsed), noop, parse_read_ms, parallelism));
    auto staged = std::make_unique<fast_import::StagedImport>(std::move(staged_value));
    bulk::CommitOptions options;
    options.batch = commands::new_import_batch_id();
    options.today = commands::import_today();
    options.switch_journal = bench_switch_journal(env);
    auto outcome = bulk::commit_import(conn, *staged, options, noop);
    if (!outcome.result) return error(outcome.result.error());
    BenchQifResult result{fast_import::clone_stage_summary(staged->summary), std::move(*outcome.result)};
    commands::spawn_stage_drop(std::move(staged));
    return result;
}

uint64_t rss_from_status(std::string_view status) {
    size_t pos = 0;
    while (pos <= status.size()) {
        size_t end = status.find('\n', pos);
        if (end == std::string_view::npos) end = status.size();
        std::string_view line = status.substr(pos, end - pos);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with("VmRSS:")) {
            std::string_view rest = text::trim_whitespace(line.substr(6));
            size_t piece = 0;
            while (piece < rest.size() && text::whitespace_length_at(rest.substr(piece)) == 0) ++piece;
            return parse_env_unsigned(rest.substr(0, piece)).value_or(0);
        }
        pos = end + 1;
    }
    return 0;
}

uint64_t process_rss() {
    std::ifstream in("/proc/self/status", std::ios::binary);
    if (!in) return 0;
    return rss_from_status(std::string((std::istreambuf_iterator<char>(in)), {}));
}

}  // namespace brackwin::native_bench
