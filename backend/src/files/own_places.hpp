// The one list of the program's own files and folders, and the one rule every
// command that creates, names, opens for writing or deletes a file at a path it
// was given asks before it touches anything: the backups folders (under either
// name), the data folder's own files, the data files' own side files and locks,
// and the program's private folders. A file made in a backups folder under a
// copy's name is pruned with the copies (or makes genuine copies pruned in its
// place); one in the data folder replaces a note start-up acts on; one in a
// private folder is deleted when the program ends. Locations are compared as the
// system resolves them (links, "." and ".."), so a second spelling cannot slip by.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "state/states.hpp"

namespace brackwin::files {

// The data folder's own files.
inline constexpr std::string_view kDefaultDataFileName = "varnel.sqlite3";
inline constexpr std::string_view kScratchFileName = "_recovery_scratch.sqlite3";
inline constexpr std::string_view kRecentFileName = "recent.json";
inline constexpr std::string_view kRestoreNoteName = "restore-in-progress";
inline constexpr std::string_view kNextStartNotesName = "notes-for-next-start.jsonl";

struct OwnPlaces {
    std::vector<std::string> data_files;       // the current data file, as shown and as open
    std::string data_folder;                   // empty: none known
    std::vector<std::string> private_folders;  // made by this process
};

// What a path is for.
enum class PathUse {
    Export,    // a text file the page writes, replacing what is there
    DataFile,  // a data file the page opens, makes, saves a copy as or restores into: a full path
    StartFile  // a data file start-up or any open takes: its path may be relative
};

// The refusals of a path, beside the checks that give them.
// A file that is not there, named in display form.
std::string missing_file_text(const std::string& path);
// A named pipe, device or folder where a data file was expected.
std::string not_regular_text(const std::string& path);
// A data file named like SQLite's own files beside a database, refused at every open.
std::string sqlite_side_name_text(const std::string& path);
// An empty or relative path: the file it names would depend on the working folder.
std::string not_full_path_text(const std::string& path);

// The places of the running program.
OwnPlaces own_places(state::DbState& db);

// The refusal, in the program's words, when the path may not be used so.
Status check_path(const std::string& path, PathUse use, const OwnPlaces& places);

// The same for a location already resolved (its folder as the system opened it
// and the name in it), so a link there is not followed again.
Status check_location(const std::string& real_location, const std::string& shown, PathUse use,
                      const OwnPlaces& places);

// The folder a data file makes, lists and prunes its copies in, or the refusal
// when that folder is another data file's: the one its mark names (while that
// file still keeps its backups there), or, in a folder made before there were
// marks, the file whose earlier folder it is or whose backups folder beside it
// is a link to the same place. Pruning there would delete the other's copies.
Result<std::string> own_backups_folder(const std::string& data_path);

// The same, with the folder made when missing and marked as the data file's:
// asked before a copy is made.
Result<std::string> claim_backups_folder(const std::string& data_path);

// Whether the folder where earlier versions kept the data file's copies is
// still its own to list: no mark, or one naming it or a file that no longer
// keeps its backups there.
bool is_own_earlier_backups_folder(const std::string& data_path);

}  // namespace brackwin::files
