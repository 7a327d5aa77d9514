// The way back to the rows of a log set aside: a new data file beside the one the log was set aside
// from, made of a copy of that file with the log beside it, which SQLite merges as it opens the copy.
// The copy is checked whole (a log written over other contents can leave indexes that miss rows, which
// the quick check at open does not see); one that fails is removed and the log stays as it is.
// The program goes on writing the data file after it sets a log aside, and a log's pages laid over
// later contents make a file of two versions that the check may pass: so a log set aside as a file is
// opened is kept with a copy of the file it was written for, and its rows are had back from that copy.
#pragma once

#include <string>

#include "base/result.hpp"

namespace brackwin::files {

// `aside` is "books.sqlite3-wal (set aside 2026-12-16-071500)". Answers the new file's path,
// "books (rows of the set-aside log 2026-12-16-071500).sqlite3".
Result<std::string> make_file_from_set_aside_log(const std::string& aside);

// What the name of the file made of the rows of the set-aside log `aside` begins with, where the log is:
// "books (rows of the set-aside log 2026-12-16-071500" (a number follows when that name was taken). Empty
// when `aside` is not named as a log set aside.
std::string rows_file_stem(const std::string& aside);

// The rows of the set-aside log `aside` are back (the file made of them is in use): the copy of the file it
// was written for, kept for them, goes. The log itself stays, small, with nothing left that names it.
void let_go_kept_file(const std::string& aside);

// Beside the log just set aside from the data file at `data`, before anything writes the file: a copy of
// it as it is, "books.sqlite3 (set aside 2026-12-16-071500)". Answers why, when it could not be made.
Status keep_file_of_set_aside_log(const std::string& data, const std::string& aside);

}  // namespace brackwin::files
