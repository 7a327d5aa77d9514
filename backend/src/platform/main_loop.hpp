// Running work on the GTK thread from any thread. GTK and WebKit objects are
// touched only there; worker threads hand their work over through this.
#pragma once

#include <functional>

namespace brackwin::platform {

// Queues `work` to run on the GTK main loop; safe from any thread. Work queued
// after the loop has ended never runs.
void post_to_main(std::function<void()> work);

}  // namespace brackwin::platform
