// How a bulk commit changes every account, computed from the rows in memory
// while they are being inserted: the total per account (for balance_cached)
// and the sum per date (for the month-end snapshots).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "bulk/name_resolution.hpp"
#include "fast_import/staged_import.hpp"

namespace brackwin::bulk {

struct BalanceAggregate {
    std::unordered_map<int64_t, int64_t> deltas;
    std::unordered_map<int64_t, std::string> first_dates;
    std::unordered_map<int64_t, std::map<std::string, int64_t>> date_sums;
};

BalanceAggregate aggregate_worker(const std::vector<size_t>& included, const fast_import::StagedImport& staged,
                                  const std::vector<int64_t>& account_ids, const std::vector<ResolvedRow>& resolved);

}  // namespace brackwin::bulk
