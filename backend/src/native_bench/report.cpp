#include "native_bench/report.hpp"

#include <algorithm>
#include <cmath>

#include "base/text.hpp"

namespace brackwin::native_bench {

std::string report_line(const ReportFields& fields) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [key, value] : fields) out[key] = value;
    return out.dump();
}

double round_to(double x, int decimals) {
    if (!std::isfinite(x)) return x;
    const double scale = std::pow(10.0, decimals);
    return std::round(x * scale) / scale;
}

double p95_of(std::vector<double> times) {
    if (times.empty()) return 0;
    std::sort(times.begin(), times.end());
    const auto at = static_cast<size_t>(std::floor(static_cast<double>(times.size()) * 0.95));
    return times[std::min(at, times.size() - 1)];
}

double extrapolated_500k_ms(const SeedResult& seed) {
    if (seed.transactions == 0) return 0;
    return (static_cast<double>(kBudgetRows) / static_cast<double>(seed.transactions)) * static_cast<double>(seed.import_ms);
}

ReportFields default_report(const DefaultFigures& f) {
    const double e = extrapolated_500k_ms(f.seed);
    const uint64_t extrapolated = std::isfinite(e) && e > 0 ? static_cast<uint64_t>(e) : 0;
    // Judged on 500,000 rows when they were seeded, else on the extrapolation (false when it is NaN).
    const bool met = f.budget_rows_ms ? *f.budget_rows_ms <= kBudgetMs : e <= static_cast<double>(kBudgetMs);
    return {
        {"budget_500k_import_ms", kBudgetMs},
        {"extrapolated_500k_import_ms", extrapolated},
        {"file_bytes", f.file_bytes},
        {"import_500k_ms", f.budget_rows_ms.value_or(extrapolated)},
        {"import_budget_met", met},
        {"import_ms", f.seed.import_ms},
        {"listAccounts_cached_p95_ms", round_to(f.list_accounts_p95_ms, 3)},
        {"mode", f.mode},
        {"native", true},
        {"path", f.path},
        {"quick_check", f.quick_check},
        {"rss_kb", f.rss_kb},
        {"snapshot_build_ms", round_to(f.snapshot_ms, 2)},
        {"transactions", f.seed.transactions},
    };
}

ReportFields qif_report(const QifFigures& f) {
    // The commit's keys in byte order, as the report's own.
    nlohmann::ordered_json commit = nlohmann::ordered_json::parse(bulk::commit_summary_value(f.result.commit).dump());
    return {
        {"commit", std::move(commit)},
        {"journal_mode_after", f.journal_mode_after},
        {"mode", "qif"},
        {"native", true},
        {"path", f.path},
        {"qif", f.qif},
        {"quick_check", f.quick_check},
        {"rss_kb", f.rss_kb},
        {"schema", "real"},
        {"summary", fast_import::stage_summary_json(f.result.summary)},
        {"total_ms", round_to(f.total_ms, 1)},
    };
}

ReportFields soak_report(const SoakFigures& f) {
    nlohmann::ordered_json samples = nlohmann::ordered_json::array();
    for (const auto& [label, kb] : f.samples) samples.push_back({{"at", label}, {"rss_kb", kb}});
    const uint64_t start = f.samples.empty() ? 0 : f.samples.front().second;
    const uint64_t end = f.samples.empty() ? 0 : f.samples.back().second;
    return {
        {"mode", "soak"},
        {"ms", f.ms},
        {"ops", f.ops},
        {"rss_delta_kb", static_cast<int64_t>(end) - static_cast<int64_t>(start)},
        {"rss_end_kb", end},
        {"rss_samples_kb", std::move(samples)},
        {"rss_start_kb", start},
    };
}

std::string crash_start_line(long pid, uint64_t n, const std::string& path) {
    return "{\"phase\":\"start\",\"pid\":" + std::to_string(pid) + ",\"n\":" + std::to_string(n) +
           ",\"path\":" + text::json_string(text::display_form(path)) + "}";
}

}  // namespace brackwin::native_bench
