// Times the QIF reader and the import fingerprints on a generated file of
// 1,000,000 transactions (or the count given as the first argument) with 1, 2,
// 4 and 8 workers and with the process's own CPU count. Prints one JSON line per
// run: best of three wall times, and the peak resident memory of the first run
// above what the process held before it, per row (the text itself excluded).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fast_import/fingerprints.hpp"
#include "fast_import/qif_reader.hpp"
#include "base/workers.hpp"
#include "qif_generator.hpp"
#include "memory_usage.hpp"

namespace fi = brackwin::fast_import;

namespace {

using brackwin::bench::reset_peak_rss;
using brackwin::bench::status_kib;

double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    size_t transactions = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    brackwin::testing::QifGenOptions options;
    options.seed = 42;
    options.transactions = transactions;
    auto g0 = std::chrono::steady_clock::now();
    std::string text = brackwin::testing::generate_qif(options);
    auto g1 = std::chrono::steady_clock::now();
    unsigned available = brackwin::available_parallelism();
    std::printf("{\"bench\":\"generate\",\"transactions\":%zu,\"bytes\":%zu,\"ms\":%.1f,\"available_parallelism\":%u}\n",
                transactions, text.size(), ms_between(g0, g1), available);

    std::vector<unsigned> runs = {1, 2, 4, 8, available};
    for (unsigned p : runs) {
        // Best of three: the first run also pays for page faults of fresh memory.
        double best_parse = 1e300, best_fp = 1e300;
        size_t rows = 0;
        double peak_bytes_per_row = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            reset_peak_rss();
            size_t before = status_kib("VmRSS:");
            auto t0 = std::chrono::steady_clock::now();
            fi::ParsedQif parsed = fi::read_qif(text, std::nullopt, p).value();
            auto t1 = std::chrono::steady_clock::now();
            std::vector<std::string> names;
            for (const auto& a : parsed.accounts) names.push_back(a.name.value_or("Imported"));
            fi::assign_import_fingerprints(parsed.rows, names, p);
            auto t2 = std::chrono::steady_clock::now();
            rows = parsed.rows.size();
            if (attempt == 0 && rows > 0)
                peak_bytes_per_row = static_cast<double>(status_kib("VmHWM:") - before) * 1024 / static_cast<double>(rows);
            best_parse = std::min(best_parse, ms_between(t0, t1));
            best_fp = std::min(best_fp, ms_between(t1, t2));
        }
        std::printf("{\"bench\":\"qif_read\",\"parallelism\":%u,\"rows\":%zu,\"parse_ms\":%.1f,\"parse_rows_per_s\":%.0f,"
                    "\"parse_mb_per_s\":%.0f,\"fingerprint_ms\":%.1f,\"peak_rss_bytes_per_row\":%.0f}\n",
                    p, rows, best_parse, rows / (best_parse / 1000), text.size() / 1e6 / (best_parse / 1000), best_fp,
                    peak_bytes_per_row);
    }
    return 0;
}
