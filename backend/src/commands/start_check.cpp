#include "commands/start_check.hpp"
#include "state/lock_handles.hpp"

#include <unistd.h>

#include "app/setup.hpp"
#include "base/text.hpp"
#include "commands/data_file_commands.hpp"
#include "db/planner_statistics.hpp"
#include "files/data_file.hpp"
#include "files/recent_list.hpp"
#include "files/replaced_file.hpp"

namespace brackwin::commands {

inline constexpr std::string_view kClosing = "Brackwin is closing; the data file was not changed.";

StartCheck::StartCheck(AppHandle app) : app_(app) {
    if (!app_.states.db || app_.states.db->check.state() != state::CheckState::Pending) return;
    check_ = std::make_unique<files::DeferredCheck>(*app_.states.db->path.lock());
    thread_ = std::thread([this] { run(); });
}

StartCheck::~StartCheck() { stop(); }

void StartCheck::stop() {
    stopping_.store(true);
    if (check_) check_->interrupt();
    if (thread_.joinable()) thread_.join();
}

void StartCheck::run() {
    state::DbState& db = *app_.states.db;
    Status checked = check_->run();
    if (checked) {
        {
            auto conn = db.conn.lock();
            // Only a file the check let through is changed: its planner statistics go now.
            checked = db::clear_planner_statistics(**conn);
            if (checked) (*conn)->authorizer().hold_file_writes(false);
            files::note_written(**conn);
        }
    }
    if (checked) {
        db.check.pass();
        if (app_.states.remember_when_checked) files::remember_recent_file(db.recent_file, *db.path.lock());
        return;
    }
    // Cut short: whether the file is sound is not known, so it stays unwritten.
    if (stopping_.load()) return db.check.fail(std::string(kClosing));
    let_go(checked.error());
}

void StartCheck::let_go(const std::string& message) {
    state::DbState& db = *app_.states.db;
    state::OpenFailureState& fail = *app_.states.fail;
    const std::string path = *db.path.lock();
    app::record_open_failure(fail, path, message);

    auto scratch = app::open_scratch(fail.scratch_path);
    std::unique_ptr<db::Connection> damaged;
    {
        auto conn = db.conn.lock();
        // The damaged file stays as it is: no checkpoint copies into it as it closes.
        sqlite3_db_config((*conn)->raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        if (scratch) {
            scratch->conn->authorizer().hold_file_writes(true);
            damaged = std::move(*conn);
            *conn = std::move(scratch->conn);
        }
    }
    damaged.reset();
    if (scratch) {
        auto fd = db.lock_fd.lock();
        state::release_lock(*fd);
        *fd = scratch->lock_fd;
    }
    db.check.fail(message);
    app_.runtime.emit("open-failed", failure_json(state::OpenFailureState::Failure{text::display_form(path), message}));
}

}  // namespace brackwin::commands
