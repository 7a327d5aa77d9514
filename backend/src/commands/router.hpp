// The command router: the one table of the page's commands, the invoke handler
// that matches a call's name against it, and the one dispatch that runs a
// command (the router's or a plugin's) inline on the calling thread or as a
// task on the run time. The permission set reads the same tables, so the two
// can never disagree.
#pragma once

#include <span>
#include <string_view>

#include "commands/args.hpp"
#include "commands/call.hpp"

namespace brackwin::commands {

enum class Runs { Inline, Task };

// A command body; `args` carries the call's arguments and the name it was called by.
using Handler = Answer (*)(AppHandle& app, const Args& args);

struct CommandSpec {
    std::string_view name;
    Runs runs;
    Handler handler;
};

std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

// Answers `call` exactly once by running `spec`'s handler: inline on the
// calling thread, or as a task that keeps the call (and the document its
// arguments point into) alive. Library exceptions stop here, so none crosses
// the bridge.
void dispatch(AppHandle app, const CommandSpec& spec, Call call);

// True when the name is a command (the call is then answered exactly once, now
// or later); false leaves the call unanswered for the framework's "not found".
bool app_invoke_handler(AppHandle& app, Call call);

// The framework's answer for a name the router does not know.
std::string command_not_found(std::string_view name);

}  // namespace brackwin::commands
