// The three shared states every command reaches by type. Each field of DbState
// has its own lock and no code path holds two of them at once.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/guarded.hpp"
#include "db/connection.hpp"
#include "fast_import/staged_import.hpp"
#include "state/open_check.hpp"

namespace brackwin::state {

// What an exception that unwinds through a held lock leaves behind is put right
// here, so no command can poison a shared state (see Guarded).
void recover_connection(std::unique_ptr<db::Connection>& conn);
void recover_stage(std::unique_ptr<fast_import::StagedImport>& slot);
// A path or descriptor is replaced whole or not at all: nothing to put right.
template <typename T>
void keep_value(T&) {}

// What the page is told of a data file beyond a command's answer: a file let go, its books kept, a log set
// aside. `path` is the data file's, `kept` the copy of the window's books, `aside` a log set aside (empty
// when there is none); `waiting`: left for this start, and kept until the user dismisses it; `made`: the file
// made of the set-aside log's rows, once it was.
struct FileNote {
    std::string message;
    std::string path;
    std::string kept;
    std::string aside = {};
    bool waiting = false;
    std::string made = {};
};

struct DbState {
    DbState(std::string recent_file, std::unique_ptr<db::Connection> conn, std::string path, int lock_fd)
        : recent_file(std::move(recent_file)),
          conn(std::move(conn), recover_connection),
          path(std::move(path), keep_value<std::string>),
          lock_fd(lock_fd, keep_value<int>) {}
    ~DbState();

    const std::string recent_file;
    Guarded<std::unique_ptr<db::Connection>> conn;
    Guarded<std::string> path;  // as the user or start-up gave it, bytes unchanged
    Guarded<int> lock_fd;       // -1: no lock held
    OpenCheck check;            // of the current file; its lock is taken alone or inside `conn`
    // Why the current file was let go while open (it was replaced at its path): every command on the
    // data file answers this until another file is made current. Empty while the file is in use.
    Guarded<std::string> let_go{std::string(), keep_value<std::string>};
    // Where the books of a file let go were kept, when they were.
    Guarded<std::string> let_go_kept{std::string(), keep_value<std::string>};
    // The window's changes set aside as the file was let go, when they were.
    Guarded<std::string> let_go_aside{std::string(), keep_value<std::string>};
    // Notes of the opens and of the last close, told once the page asks.
    Guarded<std::vector<FileNote>> notes{std::vector<FileNote>(), keep_value<std::vector<FileNote>>};
    // Where a note for the next start is left as the program ends (start-up sets it; empty: nowhere).
    std::string next_start_notes;
    // Run first as the process ends, while the connection is still open (set by start-up).
    void (*before_close)(DbState&) = nullptr;
};

// The path (display form) and message of a start-up open that failed. Set once:
// by start-up, or later by the check of the file it opened.
class OpenFailureState {
public:
    using Failure = std::pair<std::string, std::string>;

    explicit OpenFailureState(std::string scratch_path = {}) : scratch_path(std::move(scratch_path)) {}

    std::optional<Failure> failure() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }
    void set(Failure failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }

    // The empty file that takes a failed file's place.
    const std::string scratch_path;
    // The recent files start-up passed over (display form, why), said once the page asks.
    // Written by start-up alone, before any command runs.
    std::vector<Failure> passed_over;

private:
    mutable std::mutex mutex_;
    std::optional<Failure> failure_;
};

struct StageState {
    Guarded<std::unique_ptr<fast_import::StagedImport>> slot{recover_stage};
};

// Settings of the network commands that differ from the program's own only in
// tests: the command host trusts a test certificate authority here. The window
// never sets this, so it checks certificates against the system's store alone.
struct OnlineState {
    std::string extra_ca_file;
};

struct AppStates {
    std::unique_ptr<DbState> db;
    std::unique_ptr<OpenFailureState> fail;
    std::unique_ptr<StageState> stage;
    std::unique_ptr<OnlineState> online;  // absent: the defaults
    // The start-up file goes into the recent list once its pending check has passed.
    bool remember_when_checked = false;
};

}  // namespace brackwin::state
