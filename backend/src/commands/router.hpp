// The command router: the one table of the page's commands, and the invoke
// handler that matches a call's name against it and runs the command, inline on
// the calling thread or as a task on the run time. The permission set reads the
// same table, so the two can never disagree.
#pragma once

#include <span>
#include <string_view>

#include "commands/call.hpp"

namespace brackwin::commands {

enum class Runs { Inline, Task };

using Handler = Answer (*)(AppHandle& app, json::Ref args);

struct CommandSpec {
    std::string_view name;
    Runs runs;
    Handler handler;
};

std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

// True when the name is a command (the call is then answered exactly once, now
// or later); false leaves the call unanswered for the framework's "not found".
bool app_invoke_handler(AppHandle& app, Call call);

// The framework's answer for a name the router does not know.
std::string command_not_found(std::string_view name);

}  // namespace brackwin::commands
