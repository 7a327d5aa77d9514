// The recent list "recent.json": a compact JSON array of data-file paths in
// display form, newest first, no duplicates, at most eight. Reading never fails:
// anything unreadable is an empty list.
#pragma once

#include <string>
#include <vector>

namespace brackwin::files {

inline constexpr size_t kRecentLimit = 8;

std::vector<std::string> load_recent_files(const std::string& recent_path);
// Moves `data_path` to the front; write errors are ignored.
void remember_recent_file(const std::string& recent_path, const std::string& data_path);
// Puts the copy of a data file's books kept beside it just after the data file when that leads the list,
// else first: the data file stays the one start-up opens, and the copy is a choice away.
void remember_kept_copy(const std::string& recent_path, const std::string& data_path, const std::string& kept_path);
// Whether the path's status can be read, following symbolic links.
bool path_exists(const std::string& path);

}  // namespace brackwin::files
