// Commands of data files, backups and export files: switching and the recent
// list, daily and pre-import backups with listing and restore, and the
// text-file writer of the page's exports.
#pragma once

#include "commands/call.hpp"

namespace brackwin::commands {

Answer db_switch(AppHandle& app, json::Ref args);
Answer recent_files(AppHandle& app, json::Ref args);
Answer ensure_daily_backup(AppHandle& app, json::Ref args);
Answer pre_import_backup(AppHandle& app, json::Ref args);
Answer list_backups(AppHandle& app, json::Ref args);
Answer restore_backup(AppHandle& app, json::Ref args);
Answer write_text_file(AppHandle& app, json::Ref args);

}  // namespace brackwin::commands
