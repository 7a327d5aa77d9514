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

// What a command needs of the data file's check (quick check and day's backup)
// while that check runs beside the page's first reads (see OpenCheck).
enum class Needs {
    Nothing,  // runs at once: it never changes the data file
    Settled,  // waits for the check to end, whatever it found: it replaces the data file
    Pass,     // waits for the check to pass; refused with its failure after a failed one
    PassToWrite,  // page SQL: runs at once, but a statement that would change the file is
                  // refused as it is prepared, and the call then waits or is refused as Pass
};

// Whether a command works on the data file's connection. Such a command first makes sure the file at
// the path is still the one that was opened (see files/replaced_file), and is refused when it is not.
// Reads are held to it as well as writes: a read connection of the page's opened by name would read
// the new file through the old one's log. A command reaches the data file unless its entry says it does
// not, so one added later is checked until its author decides otherwise.
enum class Reaches { Nothing, DataFile };

// A command body; `args` carries the call's arguments and the name it was called by.
using Handler = Answer (*)(AppHandle& app, const Args& args);

struct CommandSpec {
    std::string_view name;
    Runs runs;
    Handler handler;
    Needs needs = Needs::Nothing;
    Reaches reaches = Reaches::DataFile;
};

std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

// Answers `call` exactly once by running `spec`'s handler: inline on the
// calling thread, or as a task that keeps the call (and the document its
// arguments point into) alive; a call that must wait for the data file's check
// is handed to the run time's `after_check`. Library exceptions stop here, so
// none crosses the bridge.
void dispatch(AppHandle app, const CommandSpec& spec, Call call);

// True when the name is a command (the call is then answered exactly once, now
// or later); false leaves the call unanswered for the framework's "not found".
bool app_invoke_handler(AppHandle& app, Call call);

// The framework's answer for a name the router does not know.
std::string command_not_found(std::string_view name);

}  // namespace brackwin::commands
