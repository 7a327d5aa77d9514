// The program's build-time configuration: identity, the one window, the
// content-security policy, the permission set and the embedded page. It is one
// constant value, made once per process before the window exists and never
// changed afterwards.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "assets/asset_table.hpp"
#include "bridge/permissions.hpp"
#include "config/window_icon.hpp"

namespace brackwin::config {

struct WindowConfig {
    std::string label;
    std::string title;
    std::string page;  // the path the window opens, under the page origin
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
    const IconPixels* icon = nullptr;  // kIconSize x kIconSize
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;  // names the per-user data folder
    std::string package_name;
    WindowConfig window;
    std::string content_security_policy;
    bridge::PermissionSet permissions;
    std::span<const assets::EmbeddedFile> assets;
};

// The policy of every page of the window. The bridge uses WebKit script
// messages rather than a network endpoint, so the page may connect nowhere.
std::string content_security_policy();

AppConfig generated_context(std::span<const assets::EmbeddedFile> assets);

inline constexpr size_t kConfigStackBytes = 8 * 1024 * 1024;

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it.
// False when the thread could not be created (then `work` has not run).
bool run_on_thread_with_stack(size_t stack_bytes, const std::function<void()>& work);

}  // namespace brackwin::config
