// The desktop program: the one window with its web view, the embedded page
// served over the "brackwin" URI scheme under the content-security policy, the
// command bridge over WebKit script messages, and the GTK main loop.
#pragma once

#include <string>

#include "config/app_config.hpp"

namespace brackwin::platform {

// Starts the application, runs its main loop until the window closes or a
// command asks to exit, and answers the exit status.
int run_desktop(const config::AppConfig& config, const std::string& invoke_key);

}  // namespace brackwin::platform
