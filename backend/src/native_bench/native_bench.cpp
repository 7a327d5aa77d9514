#include "native_bench/native_bench.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "commands/staged_import_ops.hpp"
#include "db/statement.hpp"
#include "db/statements.hpp"
#include "native_bench/bench_data.hpp"
#include "native_bench/bench_file.hpp"
#include "native_bench/report.hpp"
#include "native_bench/settings.hpp"

namespace brackwin::native_bench {

namespace {

constexpr int kAccountRuns = 30;
constexpr uint64_t kSoakRows = 50000;
constexpr uint64_t kSoakSampleEvery = 500;

// Flushed at the line end, so a harness sees each line while the run goes on.
void print_line(const std::string& line) {
    std::string with_end = line + "\n";
    std::fwrite(with_end.data(), 1, with_end.size(), stdout);
    std::fflush(stdout);
}

// The first answer row of a pragma as text.
Result<std::string> pragma_text(db::Connection& conn, std::string_view pragma) {
    TRY_SET(value, db::query_text(conn.raw(), pragma));
    return value.value_or("");
}
std::string quick_check_text(db::Connection& conn, const char* on_failure) {
    auto r = pragma_text(conn, "PRAGMA quick_check");
    return r ? *r : on_failure;
}

uint64_t file_bytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

Result<double> p95_of_account_query(db::Connection& conn) {
    TRY_SET(s, db::prepare(conn.raw(),
        "SELECT id, name, type, currency, closed, external_id, cost_basis, balance_cached AS balance FROM accounts "
        "ORDER BY closed, name"));
    std::vector<double> times;
    for (int run = 0; run < kAccountRuns; ++run) {
        const auto start = Clock::now();
        std::vector<int64_t> ids;
        TRY(db::each_row(s.get(), [&](sqlite3_stmt* row) { ids.push_back(db::column_i64(row, 0)); }));
        times.push_back(ms_since(start));
    }
    return p95_of(std::move(times));
}

// The budget names 500,000 rows: a run of exactly that many is its own measure, a
// larger one seeds them again in a file of their own beside the bench file, and a
// smaller one leaves the budget to the extrapolation (nothing measured).
Result<std::optional<uint64_t>> measure_budget_rows(const BenchSettings& s, const SeedResult& seed) {
    if (seed.transactions < kBudgetRows) return std::optional<uint64_t>{};
    if (seed.transactions == kBudgetRows) return std::optional<uint64_t>{seed.import_ms};
    const std::string path = s.path + ".budget-500k";
    TRY(clear_old_bench_file(path, false));
    Result<std::optional<uint64_t>> measured = std::optional<uint64_t>{};
    {
        TRY_SET(conn, open_bench_file(path, s.page_size));
        auto seeded = seed_bench_data(*conn, kBudgetRows, commands::new_import_batch_id());
        measured = seeded ? Result<std::optional<uint64_t>>(std::optional<uint64_t>{seeded->import_ms})
                          : Result<std::optional<uint64_t>>(error(seeded.error()));
    }
    remove_bench_file(path);
    return measured;
}

Status default_mode(db::Connection& conn, const BenchSettings& s, const std::string& mode) {
    TRY_SET(seed, seed_bench_data(conn, s.rows, commands::new_import_batch_id()));
    DefaultFigures f;
    f.mode = mode;
    f.path = text::display_form(s.path);
    f.seed = seed;
    f.quick_check = quick_check_text(conn, "err");
    TRY_SET(p95, p95_of_account_query(conn));
    f.list_accounts_p95_ms = p95;
    TRY_SET(snapshot_ms, bench_snapshot_build(conn));
    f.snapshot_ms = snapshot_ms;
    f.rss_kb = process_rss();
    // Until the write-ahead log is copied back, the file's length leaves out the newest pages.
    TRY(db::exec(conn.raw(), "PRAGMA wal_checkpoint(TRUNCATE)"));
    f.file_bytes = file_bytes(s.path);
    TRY_SET(budget_ms, measure_budget_rows(s, seed));
    f.budget_rows_ms = budget_ms;
    print_line(report_line(default_report(f)));
    return {};
}

Status soak_mode(db::Connection& conn, const BenchSettings& s) {
    TRY(seed_bench_data(conn, kSoakRows, commands::new_import_batch_id()));
    SoakFigures f;
    f.ops = s.soak_ops;
    f.samples.emplace_back("start", process_rss());
    const auto start = Clock::now();
    TRY_SET(q, db::prepare(conn.raw(),
        "SELECT id FROM transactions WHERE account_id=? ORDER BY date DESC, id DESC LIMIT 100"));
    for (uint64_t i = 0; i < s.soak_ops; ++i) {
        sqlite3_bind_int64(q.get(), 1, 1);
        std::vector<int64_t> ids;
        TRY(db::each_row(q.get(), [&](sqlite3_stmt* row) { ids.push_back(db::column_i64(row, 0)); }));
        if (i % kSoakSampleEvery == 0) f.samples.emplace_back("i" + std::to_string(i), process_rss());
    }
    f.samples.emplace_back("end", process_rss());
    f.ms = static_cast<uint64_t>(ms_since(start));
    print_line(report_line(soak_report(f)));
    return {};
}

Status qif_mode(db::Connection& conn, const BenchSettings& s, const EnvLookup& env) {
    if (!s.qif) return error(kQifPathMissing);
    const auto start = Clock::now();
    TRY_SET(result, bench_qif_import(conn, *s.qif, env));
    QifFigures f;
    f.total_ms = ms_since(start);
    f.path = text::display_form(s.path);
    f.qif = *s.qif;
    f.quick_check = quick_check_text(conn, "fail");
    auto journal = pragma_text(conn, "PRAGMA journal_mode");
    f.journal_mode_after = journal ? *journal : "";
    f.rss_kb = process_rss();
    f.result = std::move(result);
    print_line(report_line(qif_report(f)));
    return {};
}

// A run that a harness kills part-way: the start line tells it whom to kill, the
// done line that the work finished. A failed import or seeding is a failure, so
// "done" always means the rows are in.
Status crash_import_mode(db::Connection& conn, const BenchSettings& s, const EnvLookup& env) {
    print_line(crash_start_line(static_cast<long>(::getpid()), s.rows, s.path));
    if (s.qif) {
        TRY(bench_qif_import(conn, *s.qif, env));
    } else {
        TRY(seed_bench_data(conn, s.rows, "crash-batch"));
    }
    print_line("{\"phase\":\"done\"}");
    return {};
}

}  // namespace

Status run_native_bench(const std::string& mode) {
    const EnvLookup env = process_env();
    const BenchSettings s = read_bench_settings(env, static_cast<long>(::getpid()));
    TRY(clear_old_bench_file(s.path, s.keep));
    const Status ran = [&]() -> Status {
        TRY_SET(conn, open_bench_file(s.path, s.page_size));
        if (mode == "qif") return qif_mode(*conn, s, env);
        if (mode == "crash-import") return crash_import_mode(*conn, s, env);
        if (mode == "soak") return soak_mode(*conn, s);
        return default_mode(*conn, s, mode);
    }();
    // A failed run leaves no half-seeded file behind, unless it was asked to keep one; the mark
    // makes sure only a file of the bench's own goes.
    if (!ran && !s.keep && is_bench_file(s.path)) remove_bench_file(s.path);
    return ran;
}

}  // namespace brackwin::native_bench
