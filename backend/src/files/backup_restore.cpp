#include "files/backup_restore.hpp"

#include "files/atomic_write.hpp"
#include "files/backup_list.hpp"
#include "files/recent_list.hpp"
#include "files/switch.hpp"

namespace brackwin::files {

Status restore_backup(state::DbState& db, state::StageState& stage, const std::string& backup_path,
                      const std::string& new_path) {
    if (!has_sqlite_header(backup_path)) return error(std::string(kNotABackup));
    if (path_exists(new_path)) return error(std::string(kNameTaken));
    auto check = readonly_quick_check(backup_path);
    TRY(check);
    if (*check != "ok") return error("Backup failed quick_check (" + *check + "); choose another backup.");
    TRY(backup_into_new_file(backup_path, new_path));
    return switch_data_file(db, stage, "open", new_path);
}

}  // namespace brackwin::files
