// SQLite's instr, replace, trim, ltrim and rtrim, worked exactly as SQLite works
// them, but with a look at the statement's time budget as they go. SQLite looks
// at the clock only between the steps of its machine, and each of these is one
// step whose work grows with its two texts' lengths multiplied (a needle of a
// million bytes tried at each of a million places); past the budget it stops the
// statement as the budget's own stop does. json_patch costs its two objects'
// key counts multiplied; under the budget a call that would cost too much is
// refused before it starts.
#pragma once

#include <sqlite3.h>

namespace brackwin::db {

class Connection;

inline constexpr const char* kJsonPatchTooLarge =
    "A json_patch in the query joins objects with too many keys to end within the time a query may take here, so "
    "the query was stopped";

// Puts the six in place of SQLite's own on `db`, whose Connection is `conn`.
void register_page_functions(sqlite3* db, Connection* conn);

}  // namespace brackwin::db
