// The body of a bulk commit, inside one SQLite transaction: resolve names,
// take the balance triggers (and for a bulk commit the secondary indexes) out
// of the way, fix every id, insert, bring balances and snapshots up to date,
// put back what was dropped, leave one undo step and commit. It rolls nothing
// back itself: the wrapper does, and restores the connection.
#pragma once

#include <sqlite3.h>

#include <vector>

#include "base/result.hpp"
#include "bulk/commit_summary.hpp"
#include "bulk/shards.hpp"

namespace brackwin::bulk {

struct CoreInputs {
    std::vector<ImportShard>* shards;
    const fast_import::StagedImport* staged;
    const std::vector<size_t>* included;
    bool bulk;
    const CommitOptions* options;
    const fast_import::ProgressSink* progress;
};

Status commit_import_core(sqlite3* db, const CoreInputs& in, ImportCommitSummary& summary,
                          Clock::time_point& phase_clock);

// Definitions of `defs` whose name is none of `names`, in order.
Defs filter_known_defs(const Defs& defs, const std::vector<std::string>& names);

}  // namespace brackwin::bulk
