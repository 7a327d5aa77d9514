// The one file the page may attach as `qm`: the private copy of a Quicken data
// file that this process made last. The copy's maker names it here and clears
// it when the copy goes; the page-SQL gate refuses ATTACH of any other path, so
// no text from the page can open a file of its choosing on the data file's
// connection. Safe to use from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brackwin::db {

void set_qm_attachable(std::optional<std::string> path);
// Whether `path` is, byte for byte, the path last named (no resolution of links or "..").
bool is_qm_attachable(std::string_view path);

}  // namespace brackwin::db
