// Making and pruning backup copies of a data file in the backups folder beside
// it: one daily copy per UTC day ("varnel-YYYY-MM-DD.sqlite3", 14 kept) and one
// copy before each import ("varnel-YYYY-MM-DD-HHMMSS-before-import.sqlite3",
// 5 kept). Old copies go by name order, which is date order; only names that
// date a copy to a real day not after today are counted or deleted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "db/connection.hpp"

namespace brackwin::files {

inline constexpr size_t kDailyBackupsKept = 14;
inline constexpr size_t kPreImportBackupsKept = 5;

// The data file's path with ".backups" after its whole name: files that differ
// only in their extension each keep their own copies.
std::string backups_folder(const std::string& data_path);
// Where earlier versions kept them: the extension replaced by "backups". Still
// listed, so no copy made before is lost; nothing new is written there.
std::string earlier_backups_folder(const std::string& data_path);

// The file in a backups folder that says whose copies it holds, written when the
// program first makes a copy there. Its name is no copy's: no listing, pruning
// or clean-up of copies takes it.
inline constexpr std::string_view kOwnerMarkName = ".brackwin-backups-of";

// The data file a mark names: its real path (links, "." and ".." resolved), which
// stays its name however it is reached, and the path it was opened by, beside
// which this folder is its backups folder.
struct BackupsOwner {
    std::string real_path;
    std::string opened_as;
};

// The mark of a folder; nothing when there is none or it is not one the program wrote.
std::optional<BackupsOwner> read_owner_mark(const std::string& folder);
// Makes the folder when missing and writes its mark unless it already names the
// owner as given: whole, by way of a temporary file renamed over the mark.
Status write_owner_mark(const std::string& folder, const BackupsOwner& owner);

// "YYYY-MM-DD" and "YYYY-MM-DD-HHMMSS" in UTC; a time before 1970 counts as its start.
std::string utc_date(int64_t unix_seconds);
std::string utc_stamp(int64_t unix_seconds);
int64_t unix_seconds_now();
std::string today_utc_date();

// Tests on a file name alone, as pruning uses them.
bool is_daily_backup_name(std::string_view name);
bool is_pre_import_backup_name(std::string_view name);
using BackupNameTest = bool (*)(std::string_view name);

// Deletes the oldest items whose names pass `test` until `keep` remain. Only
// names dated to a real day not after `today` ("YYYY-MM-DD", or a stamp that
// begins with it), with a real time in a pre-import copy's, count at all.
Status prune_backups(const std::string& folder, BackupNameTest test, size_t keep, std::string_view today);

// Today's copy unless one that passes SQLite's quick check exists (a damaged one
// is made again), then pruning.
Status make_daily_backup(db::Connection& conn, const std::string& folder, const std::string& date);

// The copy for `stamp` unless it exists, then pruning; answers the copy's path.
Result<std::string> make_pre_import_backup(db::Connection& conn, const std::string& folder,
                                           const std::string& stamp);

}  // namespace brackwin::files
