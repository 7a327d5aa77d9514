#include "files/own_places.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <optional>

#include "base/text.hpp"
#include "db/file_header.hpp"
#include "files/backups.hpp"
#include "files/data_file.hpp"
#include "files/quicken_snapshot.hpp"
#include "files/real_path.hpp"
#include "files/switch.hpp"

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

// The data file whose copies a folder named like a backups folder holds: the
// data file named as the folder without ".backups" (where copies go now), or
// that name with one extension of its own (where earlier versions put them).
// Only a file that is a database counts, so a user's own folder of that shape
// beside some other file stays theirs.
std::optional<std::string> backups_folder_owner(const std::string& real_folder) {
    const std::string name = name_of(real_folder);
    if (!name.ends_with(kBackupsSuffix) || name.size() == kBackupsSuffix.size()) return std::nullopt;
    const std::string stem = name.substr(0, name.size() - kBackupsSuffix.size());
    const std::string parent = folder_of(real_folder);
    const std::string beside = (parent == "/" ? "" : parent) + "/";
    if (db::has_sqlite_header(beside + stem)) return beside + stem;
    DIR* dir = ::opendir(parent.c_str());
    if (!dir) return std::nullopt;
    std::optional<std::string> owner;
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view item = entry->d_name;
        if (!item.starts_with(stem + ".") || item == name) continue;
        const std::string_view extension = item.substr(stem.size() + 1);
        if (extension.empty() || extension.find('.') != std::string_view::npos) continue;
        if (db::has_sqlite_header(beside + std::string(item))) {
            owner = beside + std::string(item);
            break;
        }
    }
    ::closedir(dir);
    return owner;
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

Status check_path(const std::string& path, PathUse use, const OwnPlaces& places) {
    // 1. SQLite's own names first: even where such a name is taken, the name is the reason.
    if (use != PathUse::Export && is_sqlite_side_name(path)) return error(sqlite_side_name_text(path));
    // 2. A relative path names a file that depends on the working folder.
    if (use != PathUse::StartFile && (path.empty() || path.front() != '/'))
        return error(use == PathUse::Export ? not_full_export_path_text(path) : not_full_path_text(path));
    // 3. A link named like any file may lead to one named like SQLite's: SQLite names its side files after the
    //    file the link leads to.
    const std::string real = real_path(path);
    if (use != PathUse::Export && is_sqlite_side_name(real)) return error(sqlite_side_name_text(path));
    return check_location(real, path, use, places);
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
            for (std::string_view own : {kRecentFileName, kRestoreNoteName, kScratchFileName})
                if (real == folder + "/" + std::string(own)) return error(own_file_refusal(path));
        }
    }
    for (const std::string& folder : places.private_folders)
        if (!folder.empty() && is_within(real, real_path(folder))) return error(private_refusal(folder, use));
    // Backups folders and private folders of data files and processes this run does not know of.
    for (std::string folder = folder_of(real); folder != "/" && folder != "."; folder = folder_of(folder)) {
        if (auto owner = backups_folder_owner(folder)) return error(backups_refusal(*owner, use));
        if (is_private_folder(folder)) return error(private_refusal(folder, use));
    }
    return {};
}

}  // namespace brackwin::files
