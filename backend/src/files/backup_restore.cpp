#include "files/backup_restore.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/atomic_write.hpp"
#include "files/backup_list.hpp"
#include "files/real_path.hpp"
#include "files/recent_list.hpp"
#include "files/switch.hpp"

namespace brackwin::files {

namespace {

std::string restore_note_path(const std::string& recent_file) {
    const size_t slash = recent_file.rfind('/');
    return (slash == std::string::npos ? std::string() : recent_file.substr(0, slash + 1)) + "restore-in-progress";
}

bool write_whole_note(const std::string& path, const std::string& target) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << target;
    out.flush();
    return static_cast<bool>(out);
}

std::string read_note(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

void remove_interrupted_restore(const std::string& recent_file) {
    const std::string note = restore_note_path(recent_file);
    if (!path_exists(note)) return;
    const std::string target = read_note(note);
    const size_t slash = target.rfind('/');
    if (!target.empty() && slash != std::string::npos) {
        const std::string folder = slash == 0 ? "/" : target.substr(0, slash);
        const std::string base = target.substr(slash + 1);
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            std::string name = entry.path().filename().string();
            if (name.ends_with("-journal")) name.resize(name.size() - std::string_view("-journal").size());
            if (is_temp_name(name, base.substr(0, std::min<size_t>(base.size(), 200)) + "."))
                (void)::unlink(entry.path().c_str());
        }
    }
    (void)::unlink(note.c_str());
}

Status restore_backup(state::DbState& db, state::StageState& stage, const std::string& backup_path,
                      const std::string& new_path) {
    if (is_sqlite_side_name(new_path)) return error(sqlite_side_name_text(new_path));
    if (new_path.empty() || new_path.front() != '/') return error(not_full_path_text(new_path));
    if (path_exists(backup_path) && !is_regular_file(backup_path)) return error(not_regular_text(backup_path));
    if (!has_sqlite_header(backup_path)) return error(std::string(kNotABackup));
    if (path_exists(new_path)) return error(std::string(kNameTaken));
    auto check = readonly_quick_check(backup_path);
    TRY(check);
    if (*check != "ok") return error("Backup failed quick_check (" + *check + "); choose another backup.");
    const std::string note = restore_note_path(db.recent_file);
    (void)write_whole_note(note, new_path);
    Status copied = backup_into_new_file(backup_path, new_path);
    (void)::unlink(note.c_str());
    TRY(copied);
    return switch_data_file(db, stage, "open", new_path);
}

}  // namespace brackwin::files
