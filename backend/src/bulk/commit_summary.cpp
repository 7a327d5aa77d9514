#include "bulk/commit_summary.hpp"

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

std::vector<size_t> included_rows(const fast_import::StagedImport& staged) {
    const auto& rows = staged.rows;
    std::vector<size_t> out;
    out.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        if (!row.include) continue;
        if (row.status == fast_import::RowStatus::Counterpart && row.pair < rows.size() && rows[row.pair].include)
            continue;
        out.push_back(i);
    }
    return out;
}

}  // namespace brackwin::bulk
