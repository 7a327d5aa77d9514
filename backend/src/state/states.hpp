// The three shared states every command reaches by type. Each field of DbState
// has its own lock and no code path holds two of them at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/guarded.hpp"
#include "db/connection.hpp"
#include "fast_import/staged_import.hpp"

namespace brackwin::state {

struct DbState {
    DbState(std::string recent_file, std::unique_ptr<db::Connection> conn, std::string path, int lock_fd)
        : recent_file(std::move(recent_file)), conn(std::move(conn)), path(std::move(path)), lock_fd(lock_fd) {}
    ~DbState();

    const std::string recent_file;
    Guarded<std::unique_ptr<db::Connection>> conn;
    Guarded<std::string> path;  // as the user or start-up gave it, bytes unchanged
    Guarded<int> lock_fd;       // -1: no lock held
};

// The path (display form) and message of a start-up open that failed; set once.
struct OpenFailureState {
    std::optional<std::pair<std::string, std::string>> failure;
};

struct StageState {
    Guarded<std::unique_ptr<fast_import::StagedImport>> slot;
};

struct AppStates {
    std::unique_ptr<DbState> db;
    std::unique_ptr<OpenFailureState> fail;
    std::unique_ptr<StageState> stage;
};

}  // namespace brackwin::state
