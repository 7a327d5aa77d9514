// Listing the backups of a data file, current or not, with an integrity verdict
// for each: what the recovery screen offers to restore.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace brackwin::files {

struct BackupEntry {
    std::string path;  // display form
    std::string name;  // display form
    std::string date;  // the name without its "varnel-" prefix and file extensions
    uint64_t size = 0;  // of the folder entry itself; a link reports its own size
    bool intact = false;
};

// The first row of "PRAGMA quick_check" on a read-only connection of its own.
// SQLite's text when the file cannot be opened or the check cannot run.
Result<std::string> readonly_quick_check(const std::string& path);

// The number of threads that check copies side by side: the workers the process may run (base/workers.hpp).
unsigned default_check_threads();

// Newest first by `date`; [] when the data file has no backups folder. Each copy
// is checked in full, so the checks of several copies run on `check_threads` threads.
Result<std::vector<BackupEntry>> list_backups(const std::string& data_path, unsigned check_threads);

// The entries as the JSON array the page reads.
std::string backup_entries_json(const std::vector<BackupEntry>& entries);

}  // namespace brackwin::files
