#include "bulk/commit_summary.hpp"

#include <algorithm>

#include "base/workers.hpp"

namespace brackwin::bulk {

void record_phase_time(Clock::time_point& clock, ImportCommitSummary& summary, std::string label) {
    summary.ms.push_back(PhaseTiming{std::move(label), ms_since(clock)});
    clock = Clock::now();
}

namespace {

template <typename J>
J summary_object(const ImportCommitSummary& s) {
    J ms = J::array();
    for (const auto& t : s.ms) ms.push_back(J::array({t.label, t.ms}));
    J out = J::object();
    out["transactions"] = s.transactions;
    out["counterparts"] = s.counterparts;
    out["skipped"] = s.skipped;
    out["accounts_created"] = s.accounts_created;
    out["batch"] = s.batch;
    out["ms"] = std::move(ms);
    out["total_ms"] = s.total_ms;
    out["journal"] = s.journal;
    out["rebuilt_indexes"] = s.rebuilt_indexes;
    return out;
}

}  // namespace

nlohmann::ordered_json commit_summary_json(const ImportCommitSummary& s) {
    return summary_object<nlohmann::ordered_json>(s);
}
nlohmann::json commit_summary_value(const ImportCommitSummary& s) { return summary_object<nlohmann::json>(s); }

namespace {

// Below this the rows are picked by the calling thread alone.
constexpr size_t kParallelIncludedRows = 65536;

}  // namespace

std::vector<size_t> included_rows(const fast_import::StagedImport& staged, unsigned workers) {
    const auto& rows = staged.rows;
    auto written = [&](size_t i) {
        const auto& row = rows[i];
        if (!row.include) return false;
        return !(row.status == fast_import::RowStatus::Counterpart && row.pair < rows.size() && rows[row.pair].include);
    };
    if (workers < 2 || rows.size() < kParallelIncludedRows) {
        std::vector<size_t> out;
        out.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            if (written(i)) out.push_back(i);
        return out;
    }
    // Each stretch counts its own, then writes them from where the stretches
    // before it end.
    const auto split = split_rows(rows.size(), workers);
    auto stretch = [&](size_t w) { return std::pair{w * split.chunk, std::min(rows.size(), (w + 1) * split.chunk)}; };
    const auto counts = run_scoped_workers(split.workers, [&](size_t w) {
        size_t count = 0;
        for (auto [i, end] = stretch(w); i < end; ++i) count += written(i);
        return count;
    });
    std::vector<size_t> starts(split.workers + 1, 0);
    for (size_t w = 0; w < split.workers; ++w) starts[w + 1] = starts[w] + counts[w];
    std::vector<size_t> out(starts.back());
    run_scoped_threads(split.workers, [&](size_t w) {
        size_t at = starts[w];
        for (auto [i, end] = stretch(w); i < end; ++i)
            if (written(i)) out[at++] = i;
    });
    return out;
}

}  // namespace brackwin::bulk
