#include "state/states.hpp"
#include "state/lock_handles.hpp"

#include <unistd.h>


namespace brackwin::state {

void recover_connection(std::unique_ptr<db::Connection>& conn) {
    // The command that threw cannot finish what it began; its half must not stay
    // open for the next command to commit.
    if (conn && sqlite3_get_autocommit(conn->raw()) == 0)
        (void)sqlite3_exec(conn->raw(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void recover_stage(std::unique_ptr<fast_import::StagedImport>& slot) { slot.reset(); }

DbState::~DbState() {
    if (before_close) before_close(*this);
    // The connection closes before its lock goes, so no other process can open
    // the file while this one still has it open.
    conn.lock()->reset();
    auto fd = lock_fd.lock();
    state::release_lock(*fd);
    *fd = -1;
}

}  // namespace brackwin::state
