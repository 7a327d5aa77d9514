// The one-time start-up: data folder, legacy move, recent list, the choice and
// opening of the data file (or the scratch file after a failed open), and the
// three shared states. Runs on the main thread before any command is handled.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "files/data_file.hpp"
#include "files/own_places.hpp"
#include "state/states.hpp"

namespace brackwin::app {

inline constexpr std::string_view kDefaultDataFile = files::kDefaultDataFileName;
inline constexpr std::string_view kScratchFile = files::kScratchFileName;
inline constexpr std::string_view kRecentFile = files::kRecentFileName;

struct SetupInput {
    std::optional<std::filesystem::path> data_dir;  // nothing: no home folder
    std::optional<std::string> varnel_db;           // VARNEL_DB, bytes unchanged
    // Later: the chosen file's check is left pending for a StartCheck to run.
    files::CheckAt check_at = files::CheckAt::Open;
};

// Reads the process environment into a SetupInput; the check of the file runs later.
SetupInput setup_input_from_environment();

Result<state::AppStates> setup_app(const SetupInput& input);

// Records a start-up open that failed (and says so on standard error).
void record_open_failure(state::OpenFailureState& fail, const std::string& path, const std::string& message);
// A fresh, empty scratch file in place of a leftover one.
Result<files::OpenedDataFile> open_scratch(const std::string& scratch_path);

}  // namespace brackwin::app
