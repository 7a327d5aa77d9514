// The way back to the rows of a log set aside: a new data file beside the one the log was set aside
// from, made of a copy of that file with the log beside it, which SQLite merges as it opens the copy.
// The copy is checked whole (a log written over other contents can leave indexes that miss rows, which
// the quick check at open does not see); one that fails is removed and the log stays as it is.
#pragma once

#include <string>

#include "base/result.hpp"

namespace brackwin::files {

// `aside` is "books.sqlite3-wal (set aside 2026-12-16-071500)". Answers the new file's path,
// "books (rows of the set-aside log 2026-12-16-071500).sqlite3".
Result<std::string> make_file_from_set_aside_log(const std::string& aside);

}  // namespace brackwin::files
