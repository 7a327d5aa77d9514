// Files that appear under their final name only when complete: each is written
// to a temporary name in the target's folder (same file system), flushed to
// disk, then renamed into place. A failure removes the temporary file, so a
// crash or a full disk never leaves half a copy where a reader would trust it.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "db/connection.hpp"

namespace brackwin::files {

// A name in the target's folder that no other writer uses: it starts with a
// dot and ends in ".partial", so no backup listing or name test takes it.
std::string temp_path_beside(const std::string& target);
// Whether a file name is a temporary one made for a target whose name starts with `prefix`.
bool is_temp_name(std::string_view name, std::string_view prefix);
// Whether `temp` is, in full, a name temp_path_beside(target) makes in some
// process: in the target's folder, with a process id and a counter.
bool is_temp_path_for(const std::string& temp, const std::string& target);

// The text of a write that the system accepted no bytes of.
inline constexpr std::string_view kWriteStalled = "failed to write whole buffer";

// Writes every byte, retrying interrupted writes. Answers 0 when all were
// written, else the errno value, or -1 when a write accepted no bytes.
int write_all(int fd, const char* data, size_t size);

// Flushes the file's contents to disk.
Status sync_file(const std::string& path);

// Renames `temp` to `target` unless `target` exists, then flushes the folder
// entry. On failure `temp` is removed and the answer is the system's text.
Status publish_new_file(const std::string& temp, const std::string& target);

// Copies the open database to `target`, which must not exist, with "VACUUM INTO".
// SQLite's text on a failed copy.
Status vacuum_into_new_file(db::Connection& conn, const std::string& target);

// Copies the database `source` holds, pages in its -wal included, to `target`,
// which must not exist, through SQLite's backup interface; the copy gets the
// source's permission bits, by way of `temp` (from temp_path_beside(target)).
// SQLite's or the system's text on failure.
Status backup_into_new_file(const std::string& source, const std::string& target, const std::string& temp);

}  // namespace brackwin::files
