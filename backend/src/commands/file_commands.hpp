// Commands of data files, backups and export files: switching and the recent
// list, daily and pre-import backups with listing and restore, and the
// text-file writer of the page's exports.
#pragma once

#include "commands/args.hpp"

namespace brackwin::commands {

Answer db_switch(AppHandle& app, const Args& args);
// A new data file of a set-aside log and the file it was set aside from, checked; answers its path.
Answer rows_back_from_log(AppHandle& app, const Args& args);
Answer recent_files(AppHandle& app, const Args& args);
Answer ensure_daily_backup(AppHandle& app, const Args& args);
Answer pre_import_backup(AppHandle& app, const Args& args);
Answer list_backups(AppHandle& app, const Args& args);
Answer restore_backup(AppHandle& app, const Args& args);
Answer write_text_file(AppHandle& app, const Args& args);

}  // namespace brackwin::commands
