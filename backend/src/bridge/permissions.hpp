// The permission set: which command keys the page may call, from which window
// and from which pages. It grants exactly the router's commands (read from the
// router's own table) and the plugin commands this program implements; calls
// from another window or from any page that is not the embedded page's origin
// are refused before any command code runs.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brackwin::bridge {

// The embedded page's origin; pages are served under "brackwin://localhost/".
inline constexpr std::string_view kPageScheme = "brackwin";
inline constexpr std::string_view kPageOrigin = "brackwin://localhost";
inline constexpr std::string_view kMainWindow = "main";

// Where a call came from, as the platform layer saw it.
struct CallSource {
    std::string_view window_label;
    std::string_view page_uri;
};

// True for a URI of the embedded page's origin ("brackwin://localhost/..."), never
// for another scheme, host, port or user part.
bool is_app_page(std::string_view uri);

// The key of a plugin command as the page names it: "plugin:dialog|message".
std::string plugin_key(std::string_view plugin, std::string_view command);

class PermissionSet {
public:
    PermissionSet(std::vector<std::string> allowed_keys, std::string window_label);

    // The application's set: every command of the router's table and of the
    // dialog plugin's table.
    static PermissionSet for_app();

    bool allows(std::string_view key, const CallSource& source) const;
    const std::set<std::string, std::less<>>& keys() const { return keys_; }

private:
    std::set<std::string, std::less<>> keys_;
    std::string window_label_;
};

std::string not_allowed_text(std::string_view key);    // "Command {} not allowed by ACL"
std::string plugin_not_found_text(std::string_view plugin);  // "plugin {} not found"

}  // namespace brackwin::bridge
