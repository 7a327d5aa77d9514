#include "commands/file_commands.hpp"

#include "base/text.hpp"
#include "commands/args.hpp"
#include "files/backup_list.hpp"
#include "files/backup_restore.hpp"
#include "files/backups.hpp"
#include "files/data_file.hpp"
#include "files/log_rows_back.hpp"
#include "files/next_start_notes.hpp"
#include "files/own_places.hpp"
#include "files/recent_list.hpp"
#include "files/shown_path.hpp"
#include "files/switch.hpp"
#include "files/text_file.hpp"

namespace brackwin::commands {

namespace {

Answer from_status(const Status& s) { return s ? Answer::null() : Answer::failure(s.error()); }

// A file without a schema yet (version 0) has nothing worth a copy.
bool has_schema(db::Connection& conn) {
    auto version = files::read_user_version(conn);
    return version && *version != 0;
}

}  // namespace

Answer db_switch(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(stage, state(app.states.stage.get(), "stage", a.command()));
    TAKE(mode, a.text("mode"));
    TAKE(path, a.text("path"));
    // A file a message named (the kept copy, the file of a set-aside log's rows) is found by the name shown.
    const std::string named = mode == "open" ? files::path_from_shown(std::string(path), *db->path.lock()) : std::string(path);
    return from_status(files::switch_data_file(*db, *stage, mode, named));
}

Answer rows_back_from_log(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(aside, a.text("aside"));
    const std::string data_path = *db->path.lock();
    // Asked again (the note, named again at a later start, offers it again): the file already made of them, so
    // its rows are in one file, the one whose opening ends the note.
    if (const std::string made = files::rows_made_of(db->next_start_notes, std::string(aside));
        !made.empty() && files::path_exists(files::path_from_shown(made, data_path)))
        return Answer::json(text::json_string(made));
    auto made = files::make_file_from_set_aside_log(
        files::moved_with_data_file(files::path_from_shown(std::string(aside), data_path), data_path));
    if (!made) return Answer::failure(made.error());
    // Named on every start until the file made of them is opened or the note dismissed.
    files::note_rows_made(db->next_start_notes, std::string(aside), *made);
    return Answer::json(text::json_string(text::display_form(*made)));
}

Answer recent_files(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    std::string out = "[";
    bool first = true;
    const files::OwnPlaces places = files::own_places(*db);
    for (const auto& entry : files::load_recent_files(db->recent_file)) {
        // An entry no open would take is not offered.
        if (!files::path_exists(entry) || !files::check_path(entry, files::PathUse::DataFile, places)) continue;
        if (!first) out.push_back(',');
        first = false;
        text::append_json_string(out, entry);
    }
    out.push_back(']');
    return Answer::json(std::move(out));
}

Answer ensure_daily_backup(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    const std::string path = *db->path.lock();
    auto conn = db->conn.lock();
    if (!has_schema(**conn)) return Answer::null();
    TAKE(folder, files::claim_backups_folder(path));
    return from_status(files::make_daily_backup(**conn, folder, files::today_utc_date()));
}

Answer pre_import_backup(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    const std::string path = *db->path.lock();
    auto conn = db->conn.lock();
    if (!has_schema(**conn)) return Answer::json("\"\"");
    TAKE(folder, files::claim_backups_folder(path));
    TAKE(target, files::make_pre_import_backup(**conn, folder,
                                               files::utc_stamp(files::unix_seconds_now())));
    return Answer::json(text::json_string(target));
}

Answer list_backups(AppHandle&, const Args& a) {
    TAKE(data_path, a.text("dbPath"));
    TAKE(entries, files::list_backups(data_path, files::default_check_threads()));
    return Answer::json(files::backup_entries_json(entries));
}

Answer restore_backup(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(stage, state(app.states.stage.get(), "stage", a.command()));
    TAKE(backup_path, a.text("backupPath"));
    TAKE(new_path, a.text("newPath"));
    return from_status(files::restore_backup(*db, *stage, backup_path, new_path));
}

Answer write_text_file(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(path, a.text("path"));
    TAKE(contents, a.text("contents"));
    return from_status(files::write_text_file(path, contents, files::own_places(*db)));
}

}  // namespace brackwin::commands
