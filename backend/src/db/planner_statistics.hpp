// The program never runs ANALYZE, so planner statistics in a data file came from
// elsewhere, and they steer every plan: a sqlite_stat1 row that calls an index
// useless turns the balance rebuild's one lookup per account into one scan of
// every transaction per account. They are cleared as the file opens.
#pragma once

#include "base/result.hpp"

namespace brackwin::db {

class Connection;

// Drops every sqlite_stat table of the main file and makes the connection plan
// without them (SQLite's defaults, as for a file that never had them).
Status clear_planner_statistics(Connection& conn);

}  // namespace brackwin::db
