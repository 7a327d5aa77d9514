// The run time of the desktop program: task commands on a worker pool, the data
// file's inline commands in turn on a thread of their own (never the GTK one), events
// delivered by evaluating script in the page, the exit request, and native
// dialogs shown on the GTK thread while the asking worker waits for the answer.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/call.hpp"
#include "host/task_pool.hpp"

namespace brackwin::platform {

class GtkRuntime final : public commands::Runtime {
public:
    GtkRuntime(unsigned workers, std::string dialog_title);
    ~GtkRuntime() override;

    // Called on the GTK thread once the window exists, and with nullptrs when it is gone.
    void attach(GtkWindow* window, WebKitWebView* view);
    // After the main loop: answers every open dialog as cancelled, refuses new
    // ones, and waits for running tasks.
    void shut_down();

    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
    int exit_status() const { return exit_status_.load(); }

    void spawn(std::function<void()> task) override;
    void run_in_turn(std::function<void()> work) override { in_turn_.post(std::move(work)); }
    void emit(std::string_view event, std::string payload_json) override;
    void exit(int status) override;
    Result<std::optional<std::string>> choose_path(const commands::FileDialog& dialog) override;
    Result<bool> show_message(const commands::MessageDialog& dialog) override;

    struct Waiter;

private:
    std::shared_ptr<Waiter> new_waiter();

    const std::thread::id main_thread_;
    const std::string dialog_title_;
    std::atomic<int> exit_status_{0};
    GtkWindow* window_ = nullptr;  // GTK thread only
    WebKitWebView* view_ = nullptr;
    std::mutex waiters_mutex_;
    std::vector<std::weak_ptr<Waiter>> waiters_;
    bool closing_ = false;  // under waiters_mutex_
    host::TaskPool pool_;
    host::TaskPool in_turn_{1};  // the data file's inline commands, in the order they came
};

}  // namespace brackwin::platform
