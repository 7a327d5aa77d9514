// Making another data file current: opening an existing one, creating a new one,
// or saving a copy of the current one and going on with the copy. The switch
// replaces the connection, the path and the lock of DbState and puts the file
// at the front of the recent list.
#pragma once

#include <string>
#include <string_view>

#include "db/file_header.hpp"
#include "state/states.hpp"
#include "base/result.hpp"

namespace brackwin::files {

using db::has_sqlite_header;

inline constexpr std::string_view kNotADataFile = "That is not a Brackwin data file.";
inline constexpr std::string_view kAlreadyCurrent = "That file is already the open data file.";
inline constexpr std::string_view kNameTaken = "A file with that name already exists. Choose a new name.";
inline constexpr std::string_view kTransactionOpen =
    "A change to the current data file is still in progress. Finish it before switching data files.";

// `mode` is "open", "new" or "saveas". Refused while a transaction is open on
// the current connection, so no change in flight can end on the new file. A
// switch discards any staged import, which belongs to the old file. On failure
// before the open succeeds, DbState and the recent list stay as they were.
Status switch_data_file(state::DbState& db, state::StageState& stage, std::string_view mode, const std::string& path);

}  // namespace brackwin::files
