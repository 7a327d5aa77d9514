// The last pass of staging: every staged row becomes new, a duplicate or a
// possible duplicate of an existing transaction, or the other side of a
// transfer whose first side is earlier in the same file. The decisions are
// those of one pass over all rows in file order; the page's preview follows
// the same rules row for row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fast_import/candidate_store.hpp"
#include "fast_import/qif_records.hpp"
#include "fast_import/staged_import.hpp"

namespace brackwin::fast_import {

// A candidate this many days or fewer from a row's date, with its amount, makes
// the row a possible duplicate; staging reads candidates this far around the
// file's dates.
inline constexpr int kPossibleDuplicateDays = 3;

struct ClassifyInput {
    // Staged accounts by `idx`, and their names Unicode lower-cased.
    const std::vector<StageAccount>& accounts;
    const std::vector<std::string>& lower_names;
    // Rows on which an import rule matched.
    const std::vector<char>& rule_hit;
    const ProgressSink& progress;
    // The CPU count to plan for (at most 8 workers are used).
    unsigned parallelism = 1;
};

// Rows by final status, counted where the statuses are written.
struct StatusCounts {
    uint64_t new_ = 0;
    uint64_t duplicate = 0;
    uint64_t possible = 0;
    uint64_t counterpart = 0;
};

// Sets `status`, `include`, `note` and `counter_cleared` of the rows. An
// account without candidates has its rows skip the duplicate tests. The
// candidates are dropped before the notes are written, so the two are never
// held at once. Adds the time spent in the duplicate tests to `dedupe_ms`.
StatusCounts classify_staged_rows(std::span<StagedRow> rows, const ClassifyInput& input, CandidateStore candidates,
                                  double& dedupe_ms);

}  // namespace brackwin::fast_import
