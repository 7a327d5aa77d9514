// Writing a text the page built (an export) to a path the user chose. The text
// goes to a temporary file beside the target that replaces it only once every
// byte is on disk, so a failed write leaves any old file as it was.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace brackwin::files {

// Failures read as the system's description of the error and " (os error N)".
Status write_text_file(const std::string& path, std::string_view contents);

}  // namespace brackwin::files
