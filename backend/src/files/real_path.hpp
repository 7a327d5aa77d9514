// The one name of a file however a path reaches it: symbolic links, "." and
// ".." resolved. Locks and the refusal to overwrite the data file compare these,
// so a link or a second spelling of a path cannot slip past either.
#pragma once

#include <string>

namespace brackwin::files {

// The canonical path of `path`. A file that does not exist yet is named by its
// folder's canonical path and its own name; when the folder is missing too, the
// path comes back unchanged.
std::string real_path(const std::string& path);

// Whether the system can resolve the path to a canonical one (every folder on
// the way exists and may be searched).
bool can_resolve(const std::string& path);

// The lock file of a data file: beside the file its path really names, with
// ".lock" after its whole name, so files that differ only in their extension
// ("books.db", "books.sqlite3") each have their own.
std::string lock_path_for(const std::string& data_path);

// Whether the path names a regular file, following links. Anything else (a
// named pipe, a device) can block a reader forever or is no file to copy.
bool is_regular_file(const std::string& path);

// Whether the name ends as SQLite names the files it keeps beside a database
// ("-journal", "-wal", "-shm"): a copy there would be taken for the journal of
// the file beside it.
bool is_sqlite_side_name(const std::string& path);

}  // namespace brackwin::files
