// Opening a data file: the exclusive lock beside it, the connection with the
// program's settings, removal of stray undo triggers, the quick check and the
// day's backup.
// Schema work is the page's job; nothing here creates tables.
#pragma once

#include <memory>
#include <string>

#include "base/result.hpp"
#include "db/connection.hpp"

namespace brackwin::files {

inline constexpr std::string_view kAlreadyOpen =
    "This file is already open in another Brackwin window. Close the other window, or open a different file.";

struct OpenedDataFile {
    std::unique_ptr<db::Connection> conn;
    int lock_fd = -1;
};

// The path with the extension of its last component replaced by `extension`
// ("a.b.sqlite3" -> "a.b.lock", "budget" -> "budget.lock", ".hidden" -> ".hidden.lock").
std::string replace_extension(const std::string& path, std::string_view extension);

// On failure nothing stays open and the answer is the page's message text.
Result<OpenedDataFile> open_data_file(const std::string& path);

Result<int64_t> read_user_version(db::Connection& conn);

// The first row of "PRAGMA quick_check". A check that cannot run is a failure,
// never a pass, so a file that could not be examined is not taken as sound.
Result<std::string> quick_check(db::Connection& conn);

// The operating system's text for an errno value.
std::string os_error_text(int err);

}  // namespace brackwin::files
