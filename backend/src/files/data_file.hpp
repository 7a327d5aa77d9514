// Opening a data file: the exclusive lock beside it, the connection with the
// program's settings, removal of stray undo triggers, the quick check and the
// day's backup.
// Schema work is the page's job; nothing here creates tables.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/result.hpp"
#include "db/connection.hpp"

namespace brackwin::files {

inline constexpr std::string_view kAlreadyOpen =
    "This file is already open in another Brackwin window. Close the other window, or open a different file.";

struct OpenedDataFile {
    std::unique_ptr<db::Connection> conn;
    int lock_fd = -1;
    // What the user is told of the open, though it succeeded (a log left for another file set aside).
    std::string note;
    std::string note_aside;  // the log it set aside
};

// The path with the extension of its last component replaced by `extension`
// ("a.b.sqlite3" -> "a.b.lock", "budget" -> "budget.lock", ".hidden" -> ".hidden.lock").
std::string replace_extension(const std::string& path, std::string_view extension);

// When the quick check and the day's backup run: as the file is opened, or
// later on a connection of their own (DeferredCheck) while the returned
// connection answers reads and refuses every write until the caller lets it.
enum class CheckAt { Open, Later };

// On failure nothing stays open and the answer is the page's message text. A
// path the own-places rule refuses (a name SQLite keeps for a journal, a file
// in a backups or private folder) is refused before anything is made beside it.
Result<OpenedDataFile> open_data_file(const std::string& path, CheckAt check_at = CheckAt::Open);

// The quick check and the day's backup of a file opened with CheckAt::Later, on a
// read-only connection of their own. A failed check answers the refusal the open
// would have given; a failed backup only goes to standard error, as at open.
// `interrupt`, from any thread, ends a running check early as a failure.
class DeferredCheck {
public:
    explicit DeferredCheck(std::string path) : path_(std::move(path)) {}
    Status run();
    void interrupt();

private:
    const std::string path_;
    std::mutex mutex_;
    sqlite3* running_ = nullptr;  // under mutex_
    bool interrupted_ = false;    // under mutex_
};

Result<int64_t> read_user_version(db::Connection& conn);

// The first row of "PRAGMA quick_check". A check that cannot run is a failure,
// never a pass, so a file that could not be examined is not taken as sound.
Result<std::string> quick_check(db::Connection& conn);

// The operating system's text for an errno value.
std::string os_error_text(int err);

}  // namespace brackwin::files
