// Helpers of the bulk commit's tests and benchmark: stage QIF text against a
// data file, a whole-file dump to compare data files by, the page's undo
// journal on a connection, and the balance and snapshot state the page's rules
// give for the rows a file holds.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "bulk/commit_summary.hpp"
#include "fast_import/staged_import.hpp"
#include "temp_data_file.hpp"

namespace brackwin::testing {

fast_import::StagedImport stage_text(db::Connection& conn, std::string_view qif, unsigned workers);

// Every row of every table of the main schema, in key order, as text. Columns
// named in `skip_columns` (comma separated) are left out.
std::string dump_data(sqlite3* db, std::string_view skip_columns = "created_at");
// Table, index and trigger definitions of the main schema.
std::string dump_schema(sqlite3* db);

// The temp tables and a row trigger per watched table, as the page installs them.
void install_undo_journal(sqlite3* db);
std::string temp_triggers(sqlite3* db);

// Empty when balance_cached equals the sum of each account's transactions;
// else a description of the first difference.
std::string balance_mismatch(sqlite3* db);
// Empty when the snapshots are the month-end balances the page's rebuild
// writes: per account, every month from `first_month` to today's, each row
// dated at the month end (or `today`) holding the sum of the rows up to it.
std::string snapshot_mismatch(sqlite3* db, std::string_view first_month, std::string_view today);

bulk::CommitOptions commit_options(std::string batch, std::string today, size_t shards, unsigned workers);

}  // namespace brackwin::testing
