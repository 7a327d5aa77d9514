// Commands about which data file is current: its path and a start-up failure.
#pragma once

#include "commands/args.hpp"

namespace brackwin::commands {

Answer db_path(AppHandle& app, const Args& args);
Answer open_failure(AppHandle& app, const Args& args);

}  // namespace brackwin::commands
