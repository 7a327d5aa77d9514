// Month-end balance snapshots after a bulk commit, which runs without the
// balance triggers: for every account, the rows the import invalidates are
// removed, and from the last valid row on a row is written at the end of each
// month that holds the account's transactions, and one at today.
// Accounts whose every transaction is new take their daily sums from memory.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.hpp"

namespace brackwin::bulk {

// Whether `text` is a real calendar date "YYYY-MM-DD".
bool is_calendar_date(std::string_view text);

// `today` must be a calendar date (the caller checks). Answers the rows written.
Result<uint64_t> rebuild_balance_snapshots(
    sqlite3* db, const std::unordered_map<int64_t, std::string>& first_dates,
    const std::unordered_map<int64_t, std::map<std::string, int64_t>>& new_only_sums,
    const std::optional<std::string>& start_date, const std::string& today);

}  // namespace brackwin::bulk
