#include "state/lock_handles.hpp"

#include <unistd.h>

#include <map>
#include <mutex>

namespace brackwin::state {

namespace {

std::mutex identity_mutex;
std::map<int, int> identity_fds;

}  // namespace

void keep_identity_lock(int lock_fd, int identity_fd) {
    if (identity_fd < 0) return;
    std::lock_guard lock(identity_mutex);
    identity_fds[lock_fd] = identity_fd;
}

void release_lock(int lock_fd) {
    if (lock_fd < 0) return;
    int identity_fd = -1;
    {
        std::lock_guard lock(identity_mutex);
        if (auto found = identity_fds.find(lock_fd); found != identity_fds.end()) {
            identity_fd = found->second;
            identity_fds.erase(found);
        }
    }
    if (identity_fd >= 0) ::close(identity_fd);
    ::close(lock_fd);
}

}  // namespace brackwin::state
