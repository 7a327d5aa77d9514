// Whether the current data file may be written: a file opened at start is
// checked (SQLite's quick check, then the day's backup) beside the page's first
// reads, and nothing may change it before that check has passed. Commands that
// write wait for the check to settle; after a failure they stay refused until
// another file is made current.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

namespace brackwin::state {

enum class CheckState { Pending, Passed, Failed };

class OpenCheck {
public:
    // A file checked as it was opened.
    OpenCheck() = default;

    CheckState state() const;
    // The refusal of a failed check ("" unless failed).
    std::string failure() const;
    // Blocks until the check has settled, and answers how.
    CheckState wait() const;

    // Called by whoever runs the check; wakes every waiter.
    void start();
    void pass();
    void fail(std::string message);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable settled_;
    CheckState state_ = CheckState::Passed;
    std::string failure_;
};

}  // namespace brackwin::state
