// What a data file may carry beside the program's own schema. A user's extra
// tables and views, and indexes on them, are theirs; but a trigger the program
// does not ship runs on every change the program makes, an index of the file's
// own on one of the program's tables decides which of its writes succeed, and
// an object that takes the name of one of the program's own but not its
// definition (a view in place of a table, an index or view with a clause of its
// own) receives or shapes the program's writes. A file that lacks an index or
// trigger of the program's on a table it holds lets those writes break the
// books' rules. Any of these can change the books behind the user's back, so
// such a file is not opened.
#pragma once

#include "base/result.hpp"
#include "db/connection.hpp"

namespace brackwin::files {

// Fails with the message that names the first stray or missing object of the main schema.
Status refuse_foreign_objects(db::Connection& conn);

}  // namespace brackwin::files
