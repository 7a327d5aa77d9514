#include "files/switch.hpp"
#include "state/lock_handles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text.hpp"
#include "files/atomic_write.hpp"
#include "files/data_file.hpp"
#include "files/log_rows_back.hpp"
#include "files/next_start_notes.hpp"
#include "files/own_places.hpp"
#include "files/real_path.hpp"
#include "files/recent_list.hpp"
#include "files/replaced_file.hpp"
#include "files/shown_path.hpp"
#include "files/stale_log.hpp"

namespace brackwin::files {

namespace {

bool in_transaction(const db::Connection& conn) { return sqlite3_get_autocommit(conn.raw()) == 0; }

void close_opened(OpenedDataFile& opened) {
    opened.conn.reset();
    state::release_lock(opened.lock_fd);
    opened.lock_fd = -1;
}

// The file the connection has open, which after a failed start is the scratch
// file rather than the path DbState shows.
std::string open_file_path(state::DbState& db) {
    auto conn = db.conn.lock();
    const char* name = sqlite3_db_filename((*conn)->raw(), "main");
    return name && *name ? real_path(name) : std::string();
}

// Whether `path` names the file the connection has open, under any name: a hard link is the same file.
bool is_open_file(state::DbState& db, const std::string& path) {
    const std::string open = open_file_path(db);
    if (open.empty()) return false;
    struct stat named, opened;
    if (::stat(path.c_str(), &named) == 0 && ::stat(open.c_str(), &opened) == 0)
        return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    return real_path(path) == open;
}

}  // namespace

Status switch_data_file(state::DbState& db, state::StageState& stage, std::string_view mode, const std::string& path) {
    // The current file is closed by a switch: one replaced at its path is let go first, its books kept, and
    // the user told where (a file let go earlier is let go already, and the switch is how to go on).
    if (db.let_go.lock()->empty())
        if (auto replaced = let_go_if_replaced(db)) return error(std::move(*replaced));
    if (in_transaction(**db.conn.lock())) return error(std::string(kTransactionOpen));

    // The checks, in their order: a path that exists is refused before the mode is looked at.
    TRY(check_path(path, PathUse::DataFile, own_places(db)));
    if (mode == "open") {
        if (!path_exists(path)) return error(missing_file_text(path));
        if (!is_regular_file(path)) return error(not_regular_text(path));
        // The lock would refuse it too, but as if another window held it.
        if (is_open_file(db, path)) return error(std::string(kAlreadyCurrent));
        if (!has_sqlite_header(path)) return error(std::string(kNotADataFile));
    } else {
        if (path_exists(path)) return error(std::string(kNameTaken));
        if (mode == "saveas") {
            // A file let go holds no books any more: the kept copy is where they are.
            if (auto let_go = *db.let_go.lock(); !let_go.empty()) return error(std::move(let_go));
            // With `conn` held no command writes during the copy; the current file stays as it is.
            auto conn = db.conn.lock();
            TRY(vacuum_into_new_file(**conn, path));
        } else if (mode != "new") {
            return error("unknown mode " + std::string(mode));
        }
    }

    TRY_SET(opened, open_data_file(path));

    {
        auto conn = db.conn.lock();
        // Checked again under the lock that the swap takes, so nothing can slip in between.
        if (in_transaction(**conn)) {
            close_opened(opened);
            return error(std::string(kTransactionOpen));
        }
        // The staged rows were matched against the old file; staging and commit
        // take `conn` before the stage, so this order cannot deadlock.
        stage.slot.lock()->reset();
        close_if_moved(*conn);
        close_marked(*conn);
        *conn = std::move(opened.conn);
        // Checked as it was opened: whatever the start-up file's check found, this file may be written.
        db.check.pass();
    }
    *db.path.lock() = path;
    db.let_go.lock()->clear();
    db.let_go_kept.lock()->clear();
    db.let_go_aside.lock()->clear();
    const std::string shown = text::display_form(path);
    // A note waiting for the user about this file has done its work; the file made of a set-aside log's rows,
    // opened, has those rows back, and the copy kept for them goes.
    for (const auto& done : forget_next_start_notes_of(db.next_start_notes, shown))
        if (!done.made.empty()) let_go_kept_file(moved_with_data_file(path_from_shown(done.aside, path), path));
    {
        auto notes = db.notes.lock();
        // A log set aside by this open, or by an earlier build and never named, is told until the user has read
        // it, at the next start too.
        if (!opened.note.empty()) {
            const state::FileNote note{opened.note, path, "", opened.note_aside};
            const bool left = leave_next_start_note(db.next_start_notes, note);
            notes->push_back({note.message, note.path, note.kept, note.aside, /*waiting=*/left});
        }
        for (const auto& earlier : earlier_set_aside_logs(real_path(path))) {
            const state::FileNote note{earlier.message, path, "", earlier.aside};
            const bool left = leave_next_start_note(db.next_start_notes, note);
            notes->push_back({note.message, note.path, note.kept, note.aside, /*waiting=*/left});
        }
        // A set-aside log of this file named at an earlier start, and not yet had back, is named again.
        for (auto& waiting : read_next_start_notes(db.next_start_notes)) {
            if (waiting.aside.empty() || waiting.path != shown) continue;
            if (std::none_of(notes->begin(), notes->end(), [&](const state::FileNote& n) { return n.message == waiting.message; }))
                notes->push_back(std::move(waiting));
        }
    }
    {
        auto fd = db.lock_fd.lock();
        // Released only after the new connection is in place: the old file is no longer in use.
        state::release_lock(*fd);
        *fd = opened.lock_fd;
    }
    remember_recent_file(db.recent_file, path);
    return {};
}

}  // namespace brackwin::files
