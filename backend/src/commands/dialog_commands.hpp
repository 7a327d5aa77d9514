// pick_path: the native file and folder pickers behind the page's pickPath.
#pragma once

#include "commands/args.hpp"

namespace brackwin::commands {

// A task command: it waits on its worker for the user, never on the window's thread.
Answer pick_path(AppHandle& app, const Args& args);

}  // namespace brackwin::commands
