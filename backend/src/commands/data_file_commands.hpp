// Commands about which data file is current: its path and a start-up failure.
#pragma once

#include "commands/call.hpp"

namespace brackwin::commands {

Answer db_path(AppHandle& app, json::Ref args);
Answer open_failure(AppHandle& app, json::Ref args);

}  // namespace brackwin::commands
