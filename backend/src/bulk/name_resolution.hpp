// Turns the names the included rows carry into ids of the data file: workers
// collect each chunk's distinct names, the committing thread finds or creates
// each distinct name once through the NameDirectory, then workers resolve
// every row with in-memory lookups only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "bulk/commit_summary.hpp"
#include "fast_import/staged_import.hpp"

namespace brackwin::bulk {

struct ResolvedSplit {
    std::optional<int64_t> category_id;
    std::optional<int64_t> transfer_account_id;  // present exactly for a transfer
};

// The lists view storage the resolution owns: two vectors of their own in
// each of a million rows would cost more than the ids they hold.
struct ResolvedRow {
    std::optional<int64_t> payee_id;
    std::span<const ResolvedSplit> splits;  // never empty
    std::span<const int64_t> tag_ids;       // without repeats
};

struct Resolution {
    Resolution() = default;
    Resolution(Resolution&&) = default;
    Resolution& operator=(Resolution&&) = default;
    Resolution(const Resolution&) = delete;  // a copy's rows would view the original's lists

    std::vector<int64_t> account_ids;  // by staged account index
    std::vector<ResolvedRow> rows;     // by included row
    // What the rows' lists view, one of each per worker.
    std::vector<std::vector<ResolvedSplit>> split_store;
    std::vector<std::vector<int64_t>> tag_store;
};

Result<Resolution> resolve_names(sqlite3* db, const fast_import::StagedImport& staged,
                                 const std::vector<size_t>& included, ImportCommitSummary& summary,
                                 unsigned workers);

// Inline rows carry their one category on the transaction and have no split rows.
bool is_inline_row(const fast_import::StagedRow& row, const ResolvedRow& resolved);

}  // namespace brackwin::bulk
