#include "state/open_check.hpp"

namespace brackwin::state {

CheckState OpenCheck::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string OpenCheck::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

CheckState OpenCheck::wait() const {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [this] { return state_ != CheckState::Pending; });
    return state_;
}

void OpenCheck::start() {
    std::lock_guard lock(mutex_);
    state_ = CheckState::Pending;
    failure_.clear();
}

void OpenCheck::pass() {
    {
        std::lock_guard lock(mutex_);
        state_ = CheckState::Passed;
        failure_.clear();
    }
    settled_.notify_all();
}

void OpenCheck::fail(std::string message) {
    {
        std::lock_guard lock(mutex_);
        state_ = CheckState::Failed;
        failure_ = std::move(message);
    }
    settled_.notify_all();
}

}  // namespace brackwin::state
