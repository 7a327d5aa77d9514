// Read-only page statements sent together, run at once where that cannot change
// an answer: each lane on a read-only connection of its own to the same file,
// kept with the shared one (Connection::readers). A connection of its own sees exactly what
// the shared one sees only while the shared one has no transaction open (its
// uncommitted writes), no attached file and no temporary table or view that
// hides a table of the file by name; otherwise, and for a statement that names the
// temporary schema or the connection's own last changes, or that a lane could not
// run, the statements run in turn on the shared connection. Every statement
// passes the same page-SQL gate on whichever connection runs it.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "db/connection.hpp"
#include "db/page_sql.hpp"

namespace brackwin::db {

inline constexpr std::string_view kReadsOnly = "SQL rejected: statements sent together may only read";

// Each statement's rows as the text of a JSON array of row objects, in the
// statements' order; the first failing statement (in that order) fails the call.
// The caller holds the lock of `conn` throughout.
Result<std::vector<std::string>> read_together(Connection& conn, std::span<const PageStatement> statements);

}  // namespace brackwin::db
