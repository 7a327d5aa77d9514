// commit_import: the one entry of the bulk insert engine. It writes every
// included row of a staged import into the open data file in one transaction,
// after preparing the connection (journal mode, foreign keys, page cache, the
// page's undo triggers, in-memory shards), and on every path, failures
// included, puts back whatever it changed before it answers.
#pragma once

#include "base/result.hpp"
#include "bulk/commit_summary.hpp"
#include "db/connection.hpp"
#include "fast_import/staged_import.hpp"

namespace brackwin::bulk {

struct CommitOutcome {
    Result<ImportCommitSummary> result = error("");
    // True once the rows are in the data file: a later failure (an undo
    // trigger that cannot be re-created) must not invite a second commit.
    bool committed = false;
};

CommitOutcome commit_import(db::Connection& conn, const fast_import::StagedImport& staged,
                            const CommitOptions& options, const fast_import::ProgressSink& progress);

// A commit of this many included rows, more than the data file holds, is bulk.
inline constexpr size_t kBulkMinimum = 5001;
inline constexpr size_t kShardMinimum = 20000;

}  // namespace brackwin::bulk
