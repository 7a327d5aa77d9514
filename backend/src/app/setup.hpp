// The one-time start-up: data folder, legacy move, recent list, the choice and
// opening of the data file (or the scratch file after a failed open), and the
// three shared states. Runs on the main thread before any command is handled.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "state/states.hpp"
#include "base/result.hpp"

namespace brackwin::app {

inline constexpr std::string_view kDefaultDataFile = "varnel.sqlite3";
inline constexpr std::string_view kScratchFile = "_recovery_scratch.sqlite3";
inline constexpr std::string_view kRecentFile = "recent.json";

struct SetupInput {
    std::optional<std::filesystem::path> data_dir;  // nothing: no home folder
    std::optional<std::string> varnel_db;           // VARNEL_DB, bytes unchanged
};

// Reads the process environment into a SetupInput.
SetupInput setup_input_from_environment();

Result<state::AppStates> setup_app(const SetupInput& input);

}  // namespace brackwin::app
