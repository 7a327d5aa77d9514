#include "state/states.hpp"

#include <unistd.h>

namespace brackwin::state {

DbState::~DbState() {
    // The connection closes before its lock goes, so no other process can open
    // the file while this one still has it open.
    conn.lock()->reset();
    auto fd = lock_fd.lock();
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

}  // namespace brackwin::state
