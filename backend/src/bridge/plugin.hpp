// The program's own plugins: each is a named table of commands that the page
// calls as "plugin:<plugin>|<command>". The bridge dispatches from these
// tables and the permission set grants exactly what they hold.
#pragma once

#include <span>
#include <string_view>

#include "commands/router.hpp"

namespace brackwin::bridge {

// A plugin's command has the router's command shape.
using PluginCommand = commands::CommandSpec;

struct Plugin {
    std::string_view name;
    std::span<const PluginCommand> commands;
};

// The dialog plugin "dialog": message, open and save.
Plugin dialog_plugin();

}  // namespace brackwin::bridge
