// Restoring a backup: the copy is checked, copied to a new file and made the
// current data file. The backup itself is never opened for writing.
#pragma once

#include <string>
#include <string_view>

#include "state/states.hpp"
#include "base/result.hpp"

namespace brackwin::files {

inline constexpr std::string_view kNotABackup = "That backup is not a valid Brackwin data file.";

// On a failed switch the restored copy stays on disk. While the copy is made, a
// note in the data folder (beside the recent list) names its target, so that a
// copy cut short by a crash can be found again.
Status restore_backup(state::DbState& db, state::StageState& stage, const std::string& backup_path,
                      const std::string& new_path);

// At start: removes what a restore cut short left beside its target, and the note.
void remove_interrupted_restore(const std::string& recent_file);

}  // namespace brackwin::files
