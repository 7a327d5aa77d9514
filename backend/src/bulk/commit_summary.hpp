// What crosses the bulk commit's border: the caller's CommitOptions, the
// ImportCommitSummary it is answered with (and its JSON forms), the list of
// included rows every step indexes by, and the phase clock the steps time
// themselves against.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "fast_import/staged_import.hpp"

namespace brackwin::bulk {

struct CommitOptions {
    std::optional<size_t> shard_count;  // overrides the environment and the machine
    std::string batch;                  // import_batch of every written transaction
    std::string today;                  // "YYYY-MM-DD": snapshots are rebuilt up to it
    bool switch_journal = false;        // a WAL file may run a bulk commit on the rollback journal
    unsigned parallelism = 0;           // worker threads; 0: what the process may use
};

struct PhaseTiming {
    std::string label;
    double ms = 0;
};

struct ImportCommitSummary {
    uint64_t transactions = 0;
    uint64_t counterparts = 0;
    uint64_t skipped = 0;
    uint64_t accounts_created = 0;
    std::string batch;
    std::vector<PhaseTiming> ms;
    double total_ms = 0;
    std::string journal;
    bool rebuilt_indexes = false;
};

// Appends (label, time since `clock`) and restarts the clock.
void record_phase_time(Clock::time_point& clock, ImportCommitSummary& summary, std::string label);

// Keys in the page's order, no white space.
nlohmann::ordered_json commit_summary_json(const ImportCommitSummary& summary);
// The same keys ordered by name, for reports.
nlohmann::json commit_summary_value(const ImportCommitSummary& summary);

// Positions of the rows to write, in file order. A counterpart row whose
// carrying row is written too is left out: the carrying row's transfer writes
// that side already, and writing both would book the transfer twice. Large
// imports are picked on up to `workers` threads.
std::vector<size_t> included_rows(const fast_import::StagedImport& staged, unsigned workers = 1);

}  // namespace brackwin::bulk
