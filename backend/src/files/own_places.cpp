#include "files/own_places.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "base/text.hpp"
#include "db/file_header.hpp"
#include "files/backups.hpp"
#include "files/quicken_snapshot.hpp"
#include "files/real_path.hpp"
#include "files/recent_list.hpp"

namespace brackwin::files {

namespace {

constexpr std::string_view kBackupsSuffix = ".backups";

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_within(const std::string& real, const std::string& real_folder) {
    return real == real_folder || real.starts_with(real_folder + "/");
}

std::string shown(const std::string& path) { return text::display_form(path); }

std::string noun(PathUse use) { return use == PathUse::Export ? "an export" : "a data file"; }

std::string data_file_refusal(const std::string& data_path) {
    return "That file belongs to the open data file " + shown(data_path) +
           ", and an export must not replace it. Choose another name.";
}

std::string backups_refusal(const std::string& data_path, PathUse use) {
    return "That file is in the backups folder of " + shown(data_path) + ", where " + noun(use) +
           " must not go. Choose another folder.";
}

std::string data_folder_refusal(const std::string& folder) {
    return "That file is in Brackwin's own folder " + shown(folder) +
           ", where an export must not go. Choose another folder.";
}

std::string own_file_refusal(const std::string& path) {
    return "Brackwin keeps its own file at " + shown(path) + ", so it cannot be used as a data file. Choose another file.";
}

std::string private_refusal(const std::string& folder, PathUse use) {
    return "That file is in a private folder of Brackwin (" + shown(folder) + "), where " + noun(use) +
           " must not go. Choose another folder.";
}

std::string not_full_export_path_text(const std::string& path) {
    return "\"" + shown(path) + "\" is not a full path. Choose where to save the file again.";
}

// The data-file extensions earlier versions replaced by "backups" to name a
// file's folder. Only a file with one of them was ever given that folder, so a
// copy named "books.sqlite3.bak" or ".old" is never taken for an owner.
bool has_data_file_extension(std::string_view name) {
    for (std::string_view ext : {".sqlite3", ".varnel", ".sqlite", ".db"})
        if (name.ends_with(ext) && name.size() > ext.size()) return true;
    return false;
}

// The data files a folder named like a backups folder is kept for: the data
// file named as the folder without ".backups" (where copies go now), and that
// name with a data file's extension (where earlier versions put them). Only a
// file that is a database counts, so a user's own folder of that shape beside
// some other file stays theirs. Asked of a place where a file would be made;
// whose copies a folder holds is its mark's to say (other_owner_of_backups).
std::vector<std::string> backups_folder_owners(const std::string& real_folder) {
    const std::string name = name_of(real_folder);
    if (!name.ends_with(kBackupsSuffix) || name.size() == kBackupsSuffix.size()) return {};
    const std::string stem = name.substr(0, name.size() - kBackupsSuffix.size());
    const std::string parent = folder_of(real_folder);
    const std::string beside = (parent == "/" ? "" : parent) + "/";
    std::vector<std::string> owners;
    if (db::has_sqlite_header(beside + stem)) owners.push_back(beside + stem);
    DIR* dir = ::opendir(parent.c_str());
    if (!dir) return owners;
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view item = entry->d_name;
        if (!item.starts_with(stem + ".") || item == name) continue;
        if (item.substr(stem.size() + 1).find('.') != std::string_view::npos || !has_data_file_extension(item))
            continue;
        if (db::has_sqlite_header(beside + std::string(item))) owners.push_back(beside + std::string(item));
    }
    ::closedir(dir);
    return owners;
}

std::optional<std::string> backups_folder_owner(const std::string& real_folder) {
    auto owners = backups_folder_owners(real_folder);
    if (owners.empty()) return std::nullopt;
    return owners.front();
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return real_path(a) == real_path(b);
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A path made absolute by its text alone, as the program was given it: the
// folder a mark names must be found again from another working folder.
std::string absolute_text(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return path;
    std::string absolute = cwd;
    std::free(cwd);
    return (absolute == "/" ? "" : absolute) + "/" + path;
}

BackupsOwner owner_of(const std::string& data_path) { return {real_path(data_path), absolute_text(data_path)}; }

// Whether the data file a mark names still keeps its backups in the folder that
// resolves to `real_folder`: it is there, it is a database, and its backups
// folder beside the path it was opened by leads here. A mark that fails this
// was left by a file since moved, or came along with a copied or synced folder.
bool keeps_backups_in(const BackupsOwner& owner, const std::string& real_folder) {
    return db::has_sqlite_header(owner.real_path) && same_file(owner.opened_as, owner.real_path) &&
           real_path(backups_folder(owner.opened_as)) == real_folder;
}

// The owner of a backups folder that holds no mark (made before there were
// marks), other than `data_path`: the data file whose earlier folder it is, when
// `data_path` has no extension of its own (earlier versions named the folder of
// books.sqlite3 "books.backups", the folder a file named "books" has now); or a
// data file beside it whose backups folder is a link to the same place.
std::optional<std::string> other_owner_of_unmarked(const std::string& data_path, const std::string& real_folder) {
    const std::string folder = folder_of(data_path);
    const std::string beside = (folder == "/" ? "" : folder) + "/";
    const std::string name = name_of(data_path);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::optional<std::string> other;
    const bool no_extension = earlier_backups_folder(data_path) == backups_folder(data_path);
    while (!other) {
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const std::string item = entry->d_name;
        const std::string path = beside + item;
        if (no_extension && item.starts_with(name + ".") && item.find('.', name.size() + 1) == std::string::npos &&
            has_data_file_extension(item) && db::has_sqlite_header(path) && !same_file(path, data_path)) {
            other = path;
            break;
        }
        // A backups folder beside it that is a link to the same place (a folder kept on another disk, say): the
        // copies of both files have the same names there, and each file's pruning deletes the other's.
        if (!item.ends_with(kBackupsSuffix) || item.size() == kBackupsSuffix.size() || item == name + ".backups")
            continue;
        const std::string owner = path.substr(0, path.size() - kBackupsSuffix.size());
        if (real_path(path) == real_folder && db::has_sqlite_header(owner) && !same_file(owner, data_path))
            other = owner;
    }
    ::closedir(dir);
    if (other) return other;
    // A backups folder that is a link to a folder kept for a data file elsewhere (named after it, the way the
    // program names them): that folder is the other file's, whose copies this file's pruning would delete.
    if (real_folder != real_path(folder) + "/" + name + std::string(kBackupsSuffix))
        for (const std::string& owner : backups_folder_owners(real_folder))
            if (!same_file(owner, data_path)) return owner;
    return std::nullopt;
}

// Another data file whose copies the backups folder of `data_path` holds: the one its mark names while that
// file still keeps its backups there, or for a folder without a mark, one that other_owner_of_unmarked finds.
// A folder not made yet is nobody's.
std::optional<std::string> other_owner_of_backups(const std::string& data_path) {
    const std::string folder = backups_folder(data_path);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    const std::string real = real_path(folder);
    if (auto mark = read_owner_mark(folder)) {
        if (same_file(mark->real_path, data_path) || !keeps_backups_in(*mark, real)) return std::nullopt;
        return mark->opened_as;
    }
    return other_owner_of_unmarked(data_path, real);
}

std::string shared_backups_refusal(const std::string& path, const std::string& other) {
    return "The backups folder of " + shown(path) + " would be the one that holds the copies of the data file " +
           shown(other) + ", and its pruning would delete them. Choose another name.";
}

std::string shared_backups_failure(const std::string& path, const std::string& other) {
    return "The backups folder of " + shown(path) + " also holds the copies of the data file " + shown(other) +
           ", so no copy is made there: its pruning would delete them. Give the file another name to make its copies.";
}

std::string backups_place_refusal(const std::string& owner) {
    return "That name is where the data file " + shown(owner) +
           " keeps its backups, so no file may be made there. Choose another name.";
}

std::string lock_place_refusal(const std::string& owner) {
    return "That name is where the data file " + shown(owner) +
           " keeps its lock, so no file may be made there. Choose another name.";
}

// The data file whose lock file the resolved path is.
std::optional<std::string> lock_owner(const std::string& real) {
    constexpr std::string_view kLockSuffix = ".lock";
    if (!real.ends_with(kLockSuffix)) return std::nullopt;
    const std::string owner = real.substr(0, real.size() - kLockSuffix.size());
    if (owner.empty() || owner.back() == '/' || !db::has_sqlite_header(owner) || lock_path_for(owner) != real)
        return std::nullopt;
    return owner;
}

std::string unresolved_folder_refusal(const std::string& path) {
    return "The folder of \"" + shown(path) +
           "\" cannot be found, so where the file would go cannot be told. Choose the folder again.";
}

// A "." or ".." among the path's names: SQLite resolves them by the text, the system by the folders.
bool has_dot_name(const std::string& path) {
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view item = std::string_view(path).substr(start, end - start);
        if (item == "." || item == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

OwnPlaces own_places(state::DbState& db) {
    OwnPlaces places;
    places.data_files.push_back(*db.path.lock());
    {
        // After a failed start the connection has the scratch file open, not the path shown.
        auto conn = db.conn.lock();
        const char* open = sqlite3_db_filename((*conn)->raw(), "main");
        if (open && *open) places.data_files.emplace_back(open);
    }
    places.data_folder = folder_of(db.recent_file);
    if (auto folder = quicken_snapshot_folder()) places.private_folders.push_back(*folder);
    return places;
}

std::string missing_file_text(const std::string& path) {
    return "There is no file at " + text::display_form(path) + ".";
}

std::string not_regular_text(const std::string& path) {
    return text::display_form(path) + " is not a regular file, so it cannot be opened as a data file.";
}

std::string sqlite_side_name_text(const std::string& path) {
    return "\"" + text::display_form(path) +
           "\" ends as the files SQLite keeps beside a data file are named (-journal, -wal, -shm), and SQLite "
           "would take a copy there for one of them. Choose another name.";
}

std::string not_full_path_text(const std::string& path) {
    if (path.empty()) return "No data file was named. Choose a file.";
    return "\"" + text::display_form(path) + "\" is not a full path. Choose the data file again.";
}

Status check_path(const std::string& path, PathUse use, const OwnPlaces& places) {
    // 1. SQLite's own names first: even where such a name is taken, the name is the reason.
    if (use != PathUse::Export && is_sqlite_side_name(path)) return error(sqlite_side_name_text(path));
    // 2. A relative path names a file that depends on the working folder.
    if (use != PathUse::StartFile && (path.empty() || path.front() != '/'))
        return error(use == PathUse::Export ? not_full_export_path_text(path) : not_full_path_text(path));
    // 3. Where a folder of the path is missing, the system cannot say where "." and ".." lead, while SQLite
    //    takes them by the text: the check would look at one place and the copy land in another.
    if (has_dot_name(path) && !can_resolve(folder_of(path))) return error(unresolved_folder_refusal(path));
    // 4. A link named like any file may lead to one named like SQLite's: SQLite names its side files after the
    //    file the link leads to.
    const std::string real = real_path(path);
    if (use != PathUse::Export && is_sqlite_side_name(real)) return error(sqlite_side_name_text(path));
    return check_location(real, path, use, places);
}

Result<std::string> own_backups_folder(const std::string& data_path) {
    if (auto other = other_owner_of_backups(data_path)) return error(shared_backups_failure(data_path, *other));
    return backups_folder(data_path);
}

Result<std::string> claim_backups_folder(const std::string& data_path) {
    TRY_SET(folder, own_backups_folder(data_path));
    // A mark that cannot be written (something else stands in its place) leaves the folder the file's by its
    // name, as one made before there were marks: the copies are still made. A folder that cannot be made is
    // answered by the copy in its own words.
    (void)write_owner_mark(folder, owner_of(data_path));
    return folder;
}

bool is_own_earlier_backups_folder(const std::string& data_path) {
    // Only a file with a data file's extension was given such a folder: the one of "books.sqlite3.bak" would be
    // "books.sqlite3.backups", the current folder of books.sqlite3.
    if (!has_data_file_extension(name_of(data_path))) return false;
    const std::string folder = earlier_backups_folder(data_path);
    auto mark = read_owner_mark(folder);
    return !mark || same_file(mark->real_path, data_path) || !keeps_backups_in(*mark, real_path(folder));
}

Status check_location(const std::string& real, const std::string& path, PathUse use, const OwnPlaces& places) {
    // The open data file, its side files and its lock: an open of it is refused by the switch in its own words.
    if (use == PathUse::Export) {
        for (const std::string& data : places.data_files) {
            if (data.empty()) continue;
            const std::string real_data = real_path(data);
            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                if (real == real_data + suffix) return error(data_file_refusal(data));
            if (real == lock_path_for(data)) return error(data_file_refusal(data));
        }
    }
    for (const std::string& data : places.data_files) {
        if (data.empty()) continue;
        if (is_within(real, real_path(backups_folder(data))) || is_within(real, real_path(earlier_backups_folder(data))))
            return error(backups_refusal(data, use));
    }
    if (!places.data_folder.empty()) {
        const std::string folder = real_path(places.data_folder);
        if (use == PathUse::Export) {
            if (is_within(real, folder)) return error(data_folder_refusal(places.data_folder));
        } else {
            // The default data file is a data file like any other; the rest are the program's.
            for (std::string_view own : {kRecentFileName, kRestoreNoteName, kScratchFileName, kNextStartNotesName})
                if (real == folder + "/" + std::string(own)) return error(own_file_refusal(path));
        }
    }
    for (const std::string& folder : places.private_folders)
        if (!folder.empty() && is_within(real, real_path(folder))) return error(private_refusal(folder, use));
    // A file made where a data file keeps its backups takes the folder's place; one whose own backups folder
    // holds another data file's copies would prune them as its own.
    // A file made or replaced at a data file's lock takes the lock's place: the lock no longer keeps a second
    // window out, and the file made there is taken for a copy of the data file's.
    if (use == PathUse::Export || !path_exists(real))
        if (auto owner = lock_owner(real)) return error(lock_place_refusal(*owner));
    if (!path_exists(real)) {
        if (auto owner = backups_folder_owner(real)) return error(backups_place_refusal(*owner));
        if (use != PathUse::Export)
            if (auto other = other_owner_of_backups(real)) return error(shared_backups_refusal(path, *other));
    }
    // Backups folders and private folders of data files and processes this run does not know of.
    for (std::string folder = folder_of(real); folder != "/" && folder != "."; folder = folder_of(folder)) {
        if (auto owner = backups_folder_owner(folder)) return error(backups_refusal(*owner, use));
        if (is_private_folder(folder)) return error(private_refusal(folder, use));
    }
    return {};
}

}  // namespace brackwin::files
