// Writing a text the page built (an export) to a path the user chose. The text
// goes to a temporary file beside the target that replaces it only once every
// byte is on disk, so a failed write leaves any old file as it was. The target's
// folder is opened once and everything after is done relative to it, so the
// folder that was checked against the program's own places is the folder that
// is written, whatever a link swapped into the path meanwhile.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "files/own_places.hpp"

namespace brackwin::files {

// Failures name the path, then the system's description of the error and " (os error N)".
// Paths the own-places rule refuses for an export (`places`: the open data file,
// the data folder, the private folders; backups folders always), a relative path
// and an existing target that is not a regular file are refused.
Status write_text_file(const std::string& path, std::string_view contents, const OwnPlaces& places = {});

}  // namespace brackwin::files
