// The native bench's building blocks: synthetic rows written as the bulk import
// writes them, a monthly balance build over them, a QIF file through the fast
// import path, and the process's resident memory. All run on the caller's
// thread on the bench's own connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "bulk/commit_summary.hpp"
#include "db/connection.hpp"
#include "fast_import/staged_import.hpp"
#include "native_bench/settings.hpp"

namespace brackwin::native_bench {

struct SeedResult {
    uint64_t import_ms = 0;
    uint64_t transactions = 0;
};

// Account 1 "Bench Checking", category 1 "Food", payees Payee0..Payee19 and n
// transactions with one split each, ids 1..n, in one write transaction. A file
// that already holds one of those ids fails (inside the open transaction).
Result<SeedResult> seed_bench_data(db::Connection& conn, uint64_t n, const std::string& batch);

// The synthetic row i: its date, payee id and amount.
std::string bench_date(uint64_t i);
int64_t bench_amount(uint64_t i);

// A running balance per account and month, written as "YYYY-MM-28" rows of
// balance_snapshots, each row committing by itself. Answers the milliseconds.
Result<double> bench_snapshot_build(db::Connection& conn);

struct BenchQifResult {
    fast_import::ImportStageSummary summary;
    bulk::ImportCommitSummary commit;
};

// Reads, parses (month/day/year), stages and commits the file; prints the read
// and parse times to standard error. The staged rows are freed in the background.
Result<BenchQifResult> bench_qif_import(db::Connection& conn, const std::string& path, const EnvLookup& env);

// VmRSS of /proc/self/status in kB, 0 when unreadable.
uint64_t process_rss();
// The VmRSS figure of a status text, 0 when there is none.
uint64_t rss_from_status(std::string_view status);

}  // namespace brackwin::native_bench
