#include "files/backup_restore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "files/atomic_write.hpp"
#include "files/backup_list.hpp"
#include "files/own_places.hpp"
#include "files/real_path.hpp"
#include "files/recent_list.hpp"
#include "files/switch.hpp"

namespace brackwin::files {

namespace {

std::string restore_note_path(const std::string& recent_file) {
    const size_t slash = recent_file.rfind('/');
    return (slash == std::string::npos ? std::string() : recent_file.substr(0, slash + 1)) + std::string(kRestoreNoteName);
}

// The note names the target and the exact partial copy, apart by a NUL byte,
// which no path holds. Written without following a link at the note's name.
bool write_whole_note(const std::string& path, const std::string& target, const std::string& partial) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const std::string body = target + '\0' + partial;
    const int err = write_all(fd, body.data(), body.size());
    return ::close(fd) == 0 && err == 0;
}

std::string read_note(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

void remove_interrupted_restore(const std::string& recent_file) {
    const std::string note = restore_note_path(recent_file);
    if (!path_exists(note)) return;
    const std::string body = read_note(note);
    const size_t split = body.find('\0');
    if (split != std::string::npos) {
        const std::string target = body.substr(0, split);
        const std::string partial = body.substr(split + 1);
        // Only the one file the restore made, beside its target, under the name it makes; and SQLite's journal of it.
        if (target.starts_with('/') && is_temp_path_for(partial, target)) {
            (void)::unlink(partial.c_str());
            (void)::unlink((partial + "-journal").c_str());
        }
    }
    (void)::unlink(note.c_str());
}

Status restore_backup(state::DbState& db, state::StageState& stage, const std::string& backup_path,
                      const std::string& new_path) {
    TRY(check_path(new_path, PathUse::DataFile, own_places(db)));
    if (path_exists(backup_path) && !is_regular_file(backup_path)) return error(not_regular_text(backup_path));
    if (!has_sqlite_header(backup_path)) return error(std::string(kNotABackup));
    if (path_exists(new_path)) return error(std::string(kNameTaken));
    auto check = readonly_quick_check(backup_path);
    TRY(check);
    if (*check != "ok") return error("Backup failed quick_check (" + *check + "); choose another backup.");
    const std::string note = restore_note_path(db.recent_file);
    const std::string partial = temp_path_beside(new_path);
    (void)write_whole_note(note, new_path, partial);
    Status copied = backup_into_new_file(backup_path, new_path, partial);
    (void)::unlink(note.c_str());
    TRY(copied);
    return switch_data_file(db, stage, "open", new_path);
}

}  // namespace brackwin::files
