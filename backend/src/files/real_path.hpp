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

// The lock file of a data file: beside the file its path really names, with the
// extension of its last component replaced by "lock".
std::string lock_path_for(const std::string& data_path);

}  // namespace brackwin::files
