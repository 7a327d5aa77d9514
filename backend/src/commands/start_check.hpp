// The check of the data file that start-up opened with its check left for later
// (quick check and day's backup), run on a thread of its own beside the page's
// first reads. Until it has passed, nothing changes the file (see OpenCheck and
// Needs). When it passes, writes go through and the file joins the recent list.
// When it fails, the file is let go as a failed start-up open is: the empty
// scratch file takes its place and its lock is released, `open_failure` reports
// it, writes stay refused, and the page hears the event "open-failed" with the
// same [path, message]. Closing the program while the check runs interrupts it;
// writes stay refused and nothing else happens.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "commands/call.hpp"
#include "files/data_file.hpp"

namespace brackwin::commands {

class StartCheck {
public:
    // Starts the check when the current file's check is pending; otherwise does nothing.
    explicit StartCheck(AppHandle app);
    ~StartCheck();
    StartCheck(const StartCheck&) = delete;
    StartCheck& operator=(const StartCheck&) = delete;

    // Interrupts a running check and waits for its thread. Idempotent.
    void stop();

private:
    void run();
    void let_go(const std::string& message);

    AppHandle app_;
    std::unique_ptr<files::DeferredCheck> check_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace brackwin::commands
