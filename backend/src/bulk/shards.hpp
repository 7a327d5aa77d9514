// The insert phase of a bulk commit. Large commits fill shard databases on
// worker threads (one per shard, each with its own connection), the
// counterpart sides of transfers included, and merge them into the data file
// with one INSERT ... SELECT per table and shard; smaller ones insert straight
// into the data file. One more thread computes the balance aggregate meanwhile.
//
// The shards are temporary files, not memory: what they hold is written once
// and read once, and in files it sits in the system's file cache instead of the
// program's own memory. Each file's name is removed as soon as both connections
// to it are open, so a commit that dies after that leaves nothing behind (and
// one that dies within that moment, an empty file).
#pragma once

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "bulk/aggregate.hpp"
#include "bulk/commit_summary.hpp"
#include "bulk/row_inserts.hpp"

namespace brackwin::bulk {

struct ShardConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

struct ImportShard {
    std::string path;   // in the temporary directory; gone once prepared
    std::string alias;  // attached under this name on the data file's connection
    std::unique_ptr<sqlite3, ShardConnectionCloser> writer;  // its worker's, until the rows are in
};

// The shard count: the override, else VARNEL_IMPORT_SHARDS when it is a
// plain count, else the threads the process may use (at most 8).
size_t import_shard_count(std::optional<size_t> override_count);
std::optional<size_t> parse_shard_env(const char* value);

// Creates the shards, opens their workers' connections and attaches them;
// below 2 none. On failure none stays attached; either way no file is left.
Result<std::vector<ImportShard>> prepare_import_shards(sqlite3* db, std::optional<size_t> shard_count);
// Detaches the shards and removes whatever of their files is still there.
void detach_shards(sqlite3* db, const std::vector<ImportShard>& shards);

struct InsertInputs {
    const fast_import::StagedImport* staged;
    const std::vector<size_t>* included;
    const Resolution* resolution;
    int64_t txn_base, split_base, counterpart_txn_base;
    std::string txn_template;
    std::vector<ImportShard>* shards;
    Defs shard_indexes;
    unsigned workers;
};

struct InsertOutcome {
    BalanceAggregate aggregate;
    Status status;
};

InsertOutcome insert_shards_parallel(sqlite3* db, const InsertInputs& in, const fast_import::ProgressSink& progress,
                                     Clock::time_point& phase_clock, ImportCommitSummary& summary);

}  // namespace brackwin::bulk
