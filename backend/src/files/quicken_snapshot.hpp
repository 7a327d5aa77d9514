// The private copy of a Quicken for Mac data file that the page attaches and
// reads. Quicken keeps its file readable only while it has it open, so the page
// never reads the file in place: it reads one consistent copy, made with
// SQLite's VACUUM INTO from a read-only connection that never disturbs Quicken.
//
// Invariants: the copy lives in a folder made for this process alone (mode
// 0700, under TMPDIR or /tmp) as "varnel-qm-{pid}.sqlite3" (mode 0600); at most
// one copy exists; a failed copy is removed at once; the folder and whatever is
// in it go when the process ends. The copy is the one file the page may attach
// as qm, and the one file discard_quicken_snapshot deletes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace brackwin::files {

inline constexpr std::string_view kQuickenEncrypted = "encrypted: file is not a readable SQLite database";

// `path` names the Quicken file, or a document folder holding it as "data".
// Answers the copy's path.
Result<std::string> make_quicken_snapshot(const std::string& path);

// The process's private folder of copies, once one was made.
std::optional<std::string> quicken_snapshot_folder();

// Whether a folder, by its real path, is one such private folder, of this
// process or of another one still running.
bool is_private_folder(const std::string& real_folder);

// Deletes the copy when `path` is, byte for byte, the path make_quicken_snapshot
// answered last; any other path, a link to the copy included, is left alone.
void discard_quicken_snapshot(std::string_view path);

}  // namespace brackwin::files
