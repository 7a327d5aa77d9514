// The native bench's reports: one compact JSON object per run whose keys are
// written in byte order of their names, with the figures rounded as reported.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "native_bench/bench_data.hpp"

namespace brackwin::native_bench {

// Keys sorted by their bytes; values keep their own member order.
using ReportFields = std::map<std::string, nlohmann::ordered_json>;
std::string report_line(const ReportFields& fields);

// round(x * 10^d) / 10^d, halves away from zero; a value that is not finite stays so (written as null).
double round_to(double x, int decimals);
// The 95th percentile of the bench's 30 timings: the element at floor(n * 0.95) of the sorted list.
double p95_of(std::vector<double> times);

inline constexpr uint64_t kBudgetRows = 500000;
inline constexpr uint64_t kBudgetMs = 10000;

struct DefaultFigures {
    std::string mode;
    std::string path;  // display form
    SeedResult seed;
    std::optional<uint64_t> budget_rows_ms;  // seeding 500,000 rows, measured when n reached that many
    std::string quick_check;
    double list_accounts_p95_ms = 0;
    double snapshot_ms = 0;
    uint64_t rss_kb = 0;
    uint64_t file_bytes = 0;
};
ReportFields default_report(const DefaultFigures& f);
// (500000 / transactions) * import_ms; 0 for no transactions.
double extrapolated_500k_ms(const SeedResult& seed);

struct QifFigures {
    std::string path;  // display form
    std::string qif;
    BenchQifResult result;
    double total_ms = 0;
    std::string quick_check;
    std::string journal_mode_after;
    uint64_t rss_kb = 0;
};
ReportFields qif_report(const QifFigures& f);

struct SoakFigures {
    uint64_t ops = 0;
    uint64_t ms = 0;
    std::vector<std::pair<std::string, uint64_t>> samples;  // (label, kB), at least start and end
};
ReportFields soak_report(const SoakFigures& f);

// {"phase":"start","pid":P,"n":N,"path":Q}
std::string crash_start_line(long pid, uint64_t n, const std::string& path);

}  // namespace brackwin::native_bench
