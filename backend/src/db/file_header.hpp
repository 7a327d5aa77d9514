// Recognising an SQLite database file by its first bytes, without opening it: the data-file
// switch, backup restore and the page's ATTACH all ask before SQLite would create a missing file.
#pragma once

#include <string>

namespace brackwin::db {

// Whether the file begins with SQLite's 16-byte header "SQLite format 3\0".
bool has_sqlite_header(const std::string& path);

}  // namespace brackwin::db
