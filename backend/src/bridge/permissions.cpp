#include "bridge/permissions.hpp"

#include "bridge/plugin.hpp"
#include "commands/router.hpp"

namespace brackwin::bridge {

bool is_app_page(std::string_view uri) {
    // The path must follow the host at once: "brackwin://localhost.evil/", a port
    // or a user part ("brackwin://localhost@...") are other origins.
    if (uri.size() < kPageOrigin.size() || uri.substr(0, kPageOrigin.size()) != kPageOrigin) return false;
    return uri.size() == kPageOrigin.size() || uri[kPageOrigin.size()] == '/';
}

std::string plugin_key(std::string_view plugin, std::string_view command) {
    return "plugin:" + std::string(plugin) + "|" + std::string(command);
}

PermissionSet::PermissionSet(std::vector<std::string> allowed_keys, std::string window_label)
    : keys_(allowed_keys.begin(), allowed_keys.end()), window_label_(std::move(window_label)) {}

PermissionSet PermissionSet::for_app() {
    std::vector<std::string> keys;
    for (const auto& spec : commands::command_table()) keys.emplace_back(spec.name);
    const Plugin dialog = dialog_plugin();
    for (const auto& command : dialog.commands) keys.push_back(plugin_key(dialog.name, command.name));
    return PermissionSet(std::move(keys), std::string(kMainWindow));
}

bool PermissionSet::allows(std::string_view key, const CallSource& source) const {
    return source.window_label == window_label_ && is_app_page(source.page_uri) && keys_.find(key) != keys_.end();
}

std::string not_allowed_text(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

std::string plugin_not_found_text(std::string_view plugin) { return "plugin " + std::string(plugin) + " not found"; }

}  // namespace brackwin::bridge
