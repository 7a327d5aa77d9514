// Restoring a backup: the copy is checked, copied to a new file and made the
// current data file. The backup itself is never opened for writing.
#pragma once

#include <string>
#include <string_view>

#include "state/states.hpp"
#include "base/result.hpp"

namespace brackwin::files {

inline constexpr std::string_view kNotABackup = "That backup is not a valid Brackwin data file.";

// On a failed switch the restored copy stays on disk.
Status restore_backup(state::DbState& db, state::StageState& stage, const std::string& backup_path,
                      const std::string& new_path);

}  // namespace brackwin::files
