#include "files/replaced_file.hpp"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "base/text.hpp"
#include "db/statements.hpp"
#include "files/atomic_write.hpp"
#include "files/backups.hpp"
#include "files/data_file.hpp"
#include "files/next_start_notes.hpp"
#include "files/recent_list.hpp"
#include "files/stale_log.hpp"
#include "state/lock_handles.hpp"

namespace brackwin::files {

namespace {

std::optional<db::FileId> file_id(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return db::FileId{st.st_dev, st.st_ino};
}

int64_t mtime_ns(const struct stat& st) { return int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec; }

// The first 100 bytes of the file at `path` (SQLite's header: page count, change counter, schema cookie),
// zeros where it is shorter or cannot be read.
std::array<unsigned char, 100> header_of(const std::string& path) {
    std::array<unsigned char, 100> header{};
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        (void)std::fread(header.data(), 1, header.size(), f);
        std::fclose(f);
    }
    return header;
}

// The name SQLite opened the file by: its side files are named after it.
std::string sqlite_name(db::Connection& conn) {
    const char* name = sqlite3_db_filename(conn.raw(), "main");
    return name ? name : "";
}

// SQLite's shared-memory file beside the data file, as far as the header (48 bytes, kept twice) and the
// checkpoint's counts reach; zeros where it cannot be read.
std::array<unsigned char, 136> shared_of(db::OpenedFiles& opened, const std::string& name) {
    std::array<unsigned char, 136> shared{};
    // SQLite makes it with the first read after the switch to WAL, which may come after the open.
    if (opened.shared_file.fd() < 0)
        if (const int fd = ::open((name + "-shm").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) opened.shared_file = db::OwnedFd(fd);
    if (opened.shared_file.fd() >= 0) (void)::pread(opened.shared_file.fd(), shared.data(), shared.size(), 0);
    return shared;
}

// Whether a program has written through SQLite since `before`: a commit changes the header, a checkpoint
// the count of frames copied into the file (at 96) or tried (at 128). Readers' marks change with reads.
bool written_through_sqlite(const std::array<unsigned char, 136>& before, const std::array<unsigned char, 136>& now) {
    auto same = [&](size_t from, size_t to) { return std::memcmp(before.data() + from, now.data() + from, to - from) == 0; };
    return !same(0, 48) || !same(96, 100) || !same(128, 132);
}

// Whether the log holds frames not yet copied into the file (its last frame, at 16, past the count at 96).
bool log_ahead_of_file(const std::array<unsigned char, 136>& shared) {
    uint32_t last_frame = 0, backfilled = 0;
    std::memcpy(&last_frame, shared.data() + 16, sizeof last_frame);
    std::memcpy(&backfilled, shared.data() + 96, sizeof backfilled);
    return last_frame > backfilled;
}

// Empties the watch. Answers whether it held a write to the data file, or lost count of them.
bool watch_saw_writes(const db::OwnedFd& watch) {
    bool wrote = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(watch.fd(), buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & (IN_MODIFY | IN_Q_OVERFLOW)) wrote = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return wrote;
}

// "books.sqlite3" -> "books (kept 2026-12-16-001500).sqlite3" in the same folder; a name
// already taken gets a number. It keeps the data file's extension, so it opens as one.
std::string kept_path(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= name_start) dot = path.size();
    const std::string stem = path.substr(0, dot) + " (kept " + utc_stamp(unix_seconds_now());
    const std::string extension = path.substr(dot);
    std::string kept = stem + ")" + extension;
    for (int n = 2; ::access(kept.c_str(), F_OK) == 0; ++n) kept = stem + " " + std::to_string(n) + ")" + extension;
    return kept;
}

std::string replaced_start(const std::string& path) {
    return "The data file " + text::display_form(path) +
           " was replaced at its path by another file (a sync client, a file manager or a restore tool put it "
           "there), so Brackwin writes nothing more to it.";
}

std::string kept_text(const std::string& path, const std::string& kept) {
    const std::string shown = text::display_form(path), kept_shown = text::display_form(kept);
    return replaced_start(path) + " This window's books, with every change made in it, were kept in " + kept_shown +
           ". Open " + shown + " again to see the file now there, or open " + kept_shown +
           " to go on with this window's books.";
}

// Whether the file was copied over or written by a program that took none of SQLite's locks is not
// known, nor whether anything the window wrote into it was lost: only what happened is said.
std::string overwritten_text(const std::string& path, const std::string& log_aside) {
    const std::string shown = text::display_form(path);
    std::string said = "The data file " + shown +
                       " was written in place by another program while it was open (another file copied over it, "
                       "or a program writing it without SQLite's locks), so Brackwin writes nothing more to it and "
                       "leaves it as it now is.";
    if (!log_aside.empty())
        said += " This window's changes that were not yet in the file were not written into it: they are set "
                "aside as " + text::display_form(log_aside) + ".";
    return said + " Open " + shown + " again to see the file now there.";
}

std::string not_kept_text(const std::string& path, const std::string& why) {
    return replaced_start(path) + " This window's books could not be kept beside it (" + why +
           "). Make room on that drive, or make its folder writable, and try again; until then nothing is written.";
}

// The side files as they are now. An import that takes the file out of WAL mode and back makes a new
// log, which is marked as the file's before a crash can leave it beside another file put at the path.
void note_side_files(db::OpenedFiles& opened, const std::string& name) {
    const auto wal = file_id(name + "-wal");
    if (wal && wal != opened.wal) {
        mark_log(name);
        opened.marked_size = -1;  // marked again as the command ends, with the file as it then is
    }
    opened.wal = wal;
    // A new shared-memory file is read from its own descriptor, taken as it is next read.
    const auto shm = file_id(name + "-shm");
    if (shm != opened.shm) opened.shared_file = db::OwnedFd();
    opened.shm = shm;
}

// SQLite's own copying of the log into the file once it is long (its automatic checkpoint), with the log
// marked around it: a crash in the middle leaves a file that needs its log.
constexpr int kCheckpointFrames = 1000;

constexpr int kQuitCheckpointWaitMs = 250;

int checkpoint_marked(void*, sqlite3* conn, const char* schema, int frames) {
    if (frames < kCheckpointFrames) return SQLITE_OK;
    const char* name = sqlite3_db_filename(conn, schema);
    const bool own = name && *name && std::strcmp(schema, "main") == 0;
    if (own) mark_log_writing_file(name);
    (void)sqlite3_wal_checkpoint_v2(conn, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (own) mark_log(name);
    return SQLITE_OK;
}

enum class AtPath { Same, Replaced, Overwritten };

// Also notes the side files again while the file is the same.
AtPath compare_at_path(db::Connection& conn) {
    auto& opened = conn.opened_files();
    if (!opened) return AtPath::Same;
    const std::string name = sqlite_name(conn);
    const auto now = file_id(name);
    // No file at the path (moved away, or a drive gone) is not another file: nothing is merged into it.
    if (!now || *now == opened->file) {
        if (now) note_side_files(*opened, name);
        // The same file with other contents than this program left in it: another file copied over it
        // in place. Told only while no command of this program's own may be writing it.
        if (!now || opened->busy != 0) return AtPath::Same;
        if (opened->watch.fd() >= 0) {
            // A write to the file that is not this program's own: a copy in place, whatever its size and
            // header, unless SQLite's shared memory shows a program that went through SQLite's locks.
            if (!watch_saw_writes(opened->watch)) return AtPath::Same;
            const auto shared = shared_of(*opened, name);
            if (!written_through_sqlite(opened->shared, shared)) return AtPath::Overwritten;
            opened->shared = shared;
            return AtPath::Same;
        }
        struct stat st;
        if (::stat(name.c_str(), &st) == 0) {
            if (st.st_size != opened->size) return AtPath::Overwritten;
            // Letting go of a file that is still the window's own would drop its log's last changes: a new
            // time of change counts only with other bytes in the header.
            if (mtime_ns(st) != opened->mtime_ns) {
                if (header_of(name) != opened->header) return AtPath::Overwritten;
                opened->mtime_ns = mtime_ns(st);
            }
        }
        return AtPath::Same;
    }
    return AtPath::Replaced;
}

// The old file's log is emptied through the connection's own descriptor: SQLite does not checkpoint
// a file that has left its path as it closes, and would leave the log under the path's name. The
// side files are then removed by name only while they are still the ones this connection made.
// A file overwritten in place is the very file the connection has open: its log is not emptied into it.
void close_replaced(std::unique_ptr<db::Connection>& conn, AtPath at_path) {
    const std::string name = sqlite_name(*conn);
    const std::optional<db::FileId> wal = conn->opened_files()->wal, shm = conn->opened_files()->shm;
    if (at_path == AtPath::Replaced) (void)db::conn_execute_batch(*conn, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_db_config(conn->raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    conn.reset();
    for (const auto& [side, id] : {std::pair{name + "-wal", wal}, std::pair{name + "-shm", shm}})
        if (id && file_id(side) == id) (void)::unlink(side.c_str());
}

// Keeps the books the connection holds in a new file beside the data file. Answers its path.
Result<std::string> keep_books(db::Connection& conn) {
    // A transaction the page left open is half an action: the user is told it did not happen.
    if (sqlite3_get_autocommit(conn.raw()) == 0) (void)db::conn_execute_batch(conn, "ROLLBACK");
    conn.close_readers();
    const std::string kept = kept_path(sqlite_name(conn));
    TRY(vacuum_into_new_file(conn, kept));
    return kept;
}

enum class WhenNotKept { StayOpen, Close };

std::optional<std::string> let_go(state::DbState& db, WhenNotKept when_not_kept, bool starts_command = false) {
    const std::string path = *db.path.lock();
    std::string message, kept_path, log_aside;
    {
        auto conn = db.conn.lock();
        if (!*conn) return std::nullopt;
        const AtPath at_path = compare_at_path(**conn);
        if (at_path == AtPath::Same) {
            if (starts_command && (*conn)->opened_files()) ++(*conn)->opened_files()->busy;
            return std::nullopt;
        }
        if (at_path == AtPath::Overwritten) {
            if (sqlite3_get_autocommit((*conn)->raw()) == 0) (void)db::conn_execute_batch(**conn, "ROLLBACK");
            (*conn)->close_readers();
            // The window's changes still in its log belong to the file that was there: never merged into
            // this one, and never thrown away.
            if (log_ahead_of_file(shared_of(*(*conn)->opened_files(), sqlite_name(**conn))))
                if (auto aside = set_aside_log(sqlite_name(**conn))) log_aside = *aside;
            message = overwritten_text(path, log_aside);
        } else {
            auto kept = keep_books(**conn);
            if (!kept && when_not_kept == WhenNotKept::StayOpen) return not_kept_text(path, kept.error());
            message = kept ? kept_text(path, *kept) : not_kept_text(path, kept.error());
            if (kept) {
                kept_path = *kept;
                remember_kept_copy(db.recent_file, path, kept_path);
            }
        }
        close_replaced(*conn, at_path);
        // The commands that still come find an empty database, and are refused before they reach it.
        constexpr int kEmpty = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (auto empty = db::Connection::open(":memory:", kEmpty); empty) *conn = std::move(*empty);
    }
    {
        // The file at the path is not this window's: another window may open it.
        auto fd = db.lock_fd.lock();
        state::release_lock(*fd);
        *fd = -1;
    }
    *db.let_go.lock() = message;
    *db.let_go_kept.lock() = kept_path;
    *db.let_go_aside.lock() = log_aside;
    return message;
}

}  // namespace

void note_opened_files(db::Connection& conn) {
    const std::string name = sqlite_name(conn);
    if (auto file = file_id(name)) {
        db::OpenedFiles opened;
        opened.file = *file;
        opened.wal = file_id(name + "-wal");
        opened.shm = file_id(name + "-shm");
        // Without a watch (none left to this user) the size, time and header stand in for it.
        if (const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); fd >= 0) {
            if (::inotify_add_watch(fd, name.c_str(), IN_MODIFY) >= 0) opened.watch = db::OwnedFd(fd);
            else ::close(fd);
        }
        conn.opened_files() = std::move(opened);
        mark_log(name);
        sqlite3_wal_hook(conn.raw(), checkpoint_marked, nullptr);
    }
    note_written(conn);
}

void note_written(db::Connection& conn) {
    auto& opened = conn.opened_files();
    struct stat st;
    if (!opened || ::stat(sqlite_name(conn).c_str(), &st) != 0) return;
    note_side_files(*opened, sqlite_name(conn));
    // The log is marked with the file as this program now leaves it, which a faithful copy keeps; most
    // commands only read, and leave the file as it was marked.
    if (st.st_size != opened->marked_size || mtime_ns(st) != opened->marked_mtime_ns) {
        mark_log(sqlite_name(conn));
        opened->marked_size = st.st_size;
        opened->marked_mtime_ns = mtime_ns(st);
    }
    // The writes the watch holds now are this program's own.
    if (opened->watch.fd() >= 0) {
        (void)watch_saw_writes(opened->watch);
        opened->shared = shared_of(*opened, sqlite_name(conn));
        return;
    }
    // Most commands only read: the file is as it was noted, and its header is not opened again.
    if (st.st_size == opened->size && mtime_ns(st) == opened->mtime_ns) return;
    opened->size = st.st_size;
    opened->mtime_ns = mtime_ns(st);
    opened->header = header_of(sqlite_name(conn));
}

std::optional<std::string> start_command(state::DbState& db) {
    if (auto message = *db.let_go.lock(); !message.empty()) return message;
    return let_go(db, WhenNotKept::StayOpen, true);
}

void end_command(state::DbState& db) {
    auto conn = db.conn.lock();
    if (!*conn) return;
    auto& opened = (*conn)->opened_files();
    // A connection let go meanwhile has none, and a new one started at none.
    if (!opened || opened->busy == 0) return;
    if (--opened->busy == 0) note_written(**conn);
}

ReadingAside::ReadingAside(state::DbState& db) : db_(db) {
    auto conn = db.conn.lock();
    if (!*conn || !(*conn)->opened_files() || (*conn)->opened_files()->busy == 0) return;
    // As if it ended: another that ended meanwhile may have left writes to note.
    if (--(*conn)->opened_files()->busy == 0) note_written(**conn);
    aside_ = true;
}

std::optional<std::string> ReadingAside::back() {
    if (!aside_) return let_go_if_replaced(db_);
    auto refused = start_command(db_);
    if (!refused) aside_ = false;
    return refused;
}

// Left without coming back (a file that could not be read, a refusal): counted again for the
// end_command that closes the command.
ReadingAside::~ReadingAside() {
    if (!aside_) return;
    auto conn = db_.conn.lock();
    if (*conn && (*conn)->opened_files()) ++(*conn)->opened_files()->busy;
}

std::optional<std::string> let_go_if_replaced(state::DbState& db) {
    if (auto message = *db.let_go.lock(); !message.empty()) return message;
    return let_go(db, WhenNotKept::StayOpen);
}

void close_if_moved(std::unique_ptr<db::Connection>& conn) {
    if (!conn || !conn->opened_files() || file_id(sqlite_name(*conn))) return;
    // A transaction left open is half an action, and it and the readers' snapshots would keep the log
    // from being emptied; one that still cannot be emptied is left as SQLite leaves it, never removed.
    if (sqlite3_get_autocommit(conn->raw()) == 0) (void)db::conn_execute_batch(*conn, "ROLLBACK");
    conn->close_readers();
    if (sqlite3_wal_checkpoint_v2(conn->raw(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK)
        close_replaced(conn, AtPath::Replaced);
}

void close_if_replaced(state::DbState& db) {
    auto note_for_next_start = [&](const std::string& message) {
        leave_next_start_note(db.next_start_notes,
                              {message, *db.path.lock(), *db.let_go_kept.lock(), *db.let_go_aside.lock()});
    };
    // Let go while open, and neither file opened since: the user may not have read it.
    if (const std::string message = *db.let_go.lock(); !message.empty()) {
        note_for_next_start(message);
        return;
    }
    if (auto message = let_go(db, WhenNotKept::Close)) {
        std::fprintf(stderr, "%s\n", message->c_str());
        std::fflush(stderr);
        // Nobody is left to read it now: the next start tells it.
        note_for_next_start(*message);
        return;
    }
    auto conn = db.conn.lock();
    close_if_moved(*conn);
    close_marked(*conn);
}

void close_marked(std::unique_ptr<db::Connection>& conn) {
    if (!conn || !conn->opened_files()) {
        conn.reset();
        return;
    }
    const std::string name = sqlite_name(*conn);
    before_log_copied_in(conn);
    // SQLite copies the log in as it closes only when no other program has the file open: a reader's
    // connection (a database viewer, a script) keeps it from that, and the log would stay beside the file
    // with rows the file lacks, for a later change of the file's time to part them. Copied in and emptied
    // first, while the reader reads nothing, the log left holds no rows. A reader in the middle of a read is
    // waited for a moment only; the log then stays, marked with all the file holds.
    if (sqlite3_get_autocommit(conn->raw()) != 0) {
        conn->close_readers();
        sqlite3_busy_timeout(conn->raw(), kQuitCheckpointWaitMs);
        (void)sqlite3_wal_checkpoint_v2(conn->raw(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    conn.reset();
    if (::access((name + "-wal").c_str(), F_OK) == 0) mark_log_left_whole(name);
}

void before_log_copied_in(std::unique_ptr<db::Connection>& conn) {
    // SQLite copies the log into the file as it closes it.
    if (conn && conn->opened_files()) {
        mark_log_writing_file(sqlite_name(*conn));
        conn->opened_files()->marked_size = -1;
    }
}

}  // namespace brackwin::files
