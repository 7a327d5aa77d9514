// Driving the GTK main loop from a test until a condition holds.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <thread>

namespace brackwin::testing {

// Runs the GTK loop until `done` holds; generous, since a cold start can be slow.
inline bool run_loop_until(const std::function<bool()>& done) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace brackwin::testing
