// The last pass of staging: every staged row becomes new, a duplicate or a
// possible duplicate of an existing transaction, or the other side of a
// transfer whose first side is earlier in the same file. One pass over all rows
// in file order, on the staging thread; the page's preview follows the same
// rules row for row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fast_import/qif_records.hpp"
#include "fast_import/staged_import.hpp"

namespace brackwin::fast_import {

// Days since 1 March of year 0 (proleptic Gregorian) of a "YYYY-MM-DD" text;
// only differences are used. A part that is no number reads as 1970, 1 or 1.
// A text shorter than ten bytes, or with a non-ASCII byte among its first ten,
// has no day number.
std::optional<int64_t> date_day_number(std::string_view date);

struct ClassifyInput {
    // Staged accounts by `idx`, and their names Unicode lower-cased.
    const std::vector<StageAccount>& accounts;
    const std::vector<std::string>& lower_names;
    // Existing transactions each account may repeat, by `idx`, ascending id;
    // an empty list means the account's rows skip the duplicate tests.
    const std::vector<std::vector<DuplicateCandidate>>& candidates;
    // Rows on which an import rule matched.
    const std::vector<char>& rule_hit;
    const ProgressSink& progress;
};

// Sets `status`, `include`, `note` and `counter_cleared` of the rows. Adds the
// time spent in the duplicate tests to `dedupe_ms`.
void classify_staged_rows(std::vector<StagedRow>& rows, const ClassifyInput& input, double& dedupe_ms);

}  // namespace brackwin::fast_import
