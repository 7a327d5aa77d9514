// Commands of the Quicken for Mac import: a private copy of the Quicken file
// for the page to attach and read, and its removal afterwards.
#pragma once

#include "commands/args.hpp"

namespace brackwin::commands {

Answer qm_snapshot(AppHandle& app, const Args& args);
Answer discard_temp(AppHandle& app, const Args& args);

}  // namespace brackwin::commands
