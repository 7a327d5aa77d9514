#include "bulk/aggregate.hpp"

#include <algorithm>

#include "fast_import/fast_hash.hpp"

namespace brackwin::bulk {

BalanceAggregate aggregate_worker(const std::vector<size_t>& included, const fast_import::StagedImport& staged,
                                  const std::vector<int64_t>& account_ids, const std::vector<ResolvedRow>& resolved) {
    // Sums wrap as 64-bit two's complement, as the data file's integers would not;
    // well-formed amounts never come near.
    fast_import::FastIdMap<fast_import::FastStrMap<uint64_t>> sums;
    for (size_t i = 0; i < included.size(); ++i) {
        const auto& row = staged.rows[included[i]];
        const int64_t a = account_ids[row.account];
        uint64_t x = 0;
        if (row.splits.empty()) x = static_cast<uint64_t>(row.amount);
        else
            for (const auto& s : row.splits) x += static_cast<uint64_t>(s.amount);
        sums[a][row.date] += x;
        const auto& r = resolved[i];
        for (size_t j = 0; j < r.splits.size(); ++j) {
            const auto& b = r.splits[j].transfer_account_id;
            if (!b || *b == a) continue;
            const int64_t y = row.splits.empty() ? row.amount : row.splits[j].amount;
            sums[*b][row.date] -= static_cast<uint64_t>(y);
        }
    }
    BalanceAggregate out;
    for (auto& [account, dates] : sums) {
        std::map<std::string, int64_t> ordered;
        uint64_t total = 0;
        for (const auto& [date, sum] : dates) {
            ordered.emplace(std::string(date), static_cast<int64_t>(sum));
            total += sum;
        }
        out.deltas[account] = static_cast<int64_t>(total);
        out.first_dates[account] = ordered.begin()->first;
        out.date_sums[account] = std::move(ordered);
    }
    return out;
}

}  // namespace brackwin::bulk
