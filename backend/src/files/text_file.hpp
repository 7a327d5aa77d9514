// Writing a text the page built (an export) to a path the user chose. The text
// goes to a temporary file beside the target that replaces it only once every
// byte is on disk, so a failed write leaves any old file as it was.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace brackwin::files {

// Paths an export must never replace: the data files `data_paths` name, with
// their -wal, -shm and -journal files, their lock files and anything in their
// backups folders.
std::string refuse_data_file_target(const std::string& target, std::initializer_list<std::string> data_paths);

// Failures name the path, then the system's description of the error and " (os error N)".
// `data_paths` are the data files to keep safe (see refuse_data_file_target);
// `kept_places` are the program's own files and folders, never written into.
// A relative path and an existing target that is not a regular file are refused.
Status write_text_file(const std::string& path, std::string_view contents,
                       std::initializer_list<std::string> data_paths = {},
                       std::initializer_list<std::string> kept_places = {});

}  // namespace brackwin::files
