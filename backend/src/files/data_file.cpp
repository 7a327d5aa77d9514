#include "files/data_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/text.hpp"
#include "db/planner_statistics.hpp"
#include "db/statement.hpp"
#include "db/statements.hpp"
#include "files/backups.hpp"
#include "files/foreign_objects.hpp"
#include "files/own_places.hpp"
#include "files/replaced_file.hpp"
#include "files/stale_log.hpp"
#include "files/real_path.hpp"
#include "state/lock_handles.hpp"

namespace brackwin::files {

namespace {

// No URI flag: a file name is a file name, never "file:…?mode=memory" or a query
// that changes how the data file is opened.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

Status drop_stray_undo_triggers(db::Connection& conn) {
    TRY_SET(stmt, db::prepare(conn.raw(), "SELECT name FROM main.sqlite_master WHERE type = 'trigger' AND name "
                                          "LIKE 'undo\\_%' ESCAPE '\\'"));
    std::vector<std::string> names;
    TRY(db::each_row(stmt.get(), [&](sqlite3_stmt* row) { names.emplace_back(db::column_text(row, 0)); }));
    for (const auto& name : names) TRY(db::conn_execute_batch(conn, "DROP TRIGGER main." + db::quoted_identifier(name)));
    return {};
}

// The check's finding, as much as a message can carry: its first line that says what is wrong
// (SQLite opens with a line naming the database), shortened. The rest is SQLite's list of every
// damaged page, which tells a user nothing more.
std::string first_finding(std::string_view detail) {
    constexpr size_t kLongest = 160;
    std::string_view line;
    while (!detail.empty()) {
        const size_t end = detail.find('\n');
        line = text::trim_whitespace(detail.substr(0, end));
        detail = end == std::string_view::npos ? std::string_view{} : detail.substr(end + 1);
        if (!line.empty() && !(line.starts_with("*** in database ") && line.ends_with(" ***"))) break;
    }
    if (line.size() <= kLongest) return std::string(line);
    size_t cut = kLongest;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    return std::string(line.substr(0, cut)) + "…";
}

std::string quick_check_refusal(const std::string& detail) {
    return "This data file failed SQLite quick_check (" + first_finding(detail) +
           "). Restore from the newest file in the .backups folder next to the data file.";
}

std::string lock_file_failure(const std::string& lock_path, int err) {
    return "Could not open the lock file " + text::display_form(lock_path) + " beside the data file: " + os_error_text(err) +
           ". Check that the folder exists and that you may write to it.";
}

std::string read_only_refusal(const std::string& path) {
    return "The data file " + text::display_form(path) +
           " is read-only, and Brackwin must be able to write to it. Make it writable, or open a copy.";
}

// Switching to WAL writes beside the file; a folder that refuses that is named.
std::string settings_failure(db::Connection& conn, const std::string& path, const std::string& sqlite_text) {
    const int code = sqlite3_extended_errcode(conn.raw()) & 0xff;
    if (code != SQLITE_READONLY && code != SQLITE_CANTOPEN && code != SQLITE_PERM && code != SQLITE_IOERR)
        return sqlite_text;
    // Another program's connection in the middle of its own work, not the folder, is what refused.
    if (held_by_another_program(real_path(path)))
        return "Could not prepare the data file " + text::display_form(path) + " for writing (" + sqlite_text +
               "): another program has it open (a database viewer or a script). Close that program, then open the "
               "file again.";
    size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return "Could not prepare the data file " + text::display_form(path) + " for writing (" + sqlite_text +
           "). Check that you may write to the folder " + text::display_form(folder) + ".";
}

// Steps 6 and 7 of an open: a damaged file is refused; a file with a schema gets
// the day's backup, whose failure must not keep the user from their books.
Status check_and_back_up(db::Connection& conn, const std::string& path) {
    auto check = quick_check(conn);
    if (!check) return error(quick_check_refusal(check.error()));
    if (*check != "ok") return error(quick_check_refusal(*check));
    if (auto version = read_user_version(conn); version && *version >= 1) {
        auto folder = claim_backups_folder(path);
        if (Status made = folder ? make_daily_backup(conn, *folder, today_utc_date()) : Status(error(folder.error()));
            !made) {
            std::fprintf(stderr, "backup failed: %s\n", made.error().c_str());
            std::fflush(stderr);
        }
    }
    return {};
}

// A byte far beyond any SQLite locks (they sit at 1 GiB): a lock of the open file description there
// conflicts with no lock of SQLite's, in this process or another.
constexpr off_t kIdentityByte = off_t{1} << 62;

Result<int> lock_identity(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return error("Could not lock the data file " + text::display_form(path) + ": " + os_error_text(errno));
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = kIdentityByte;
    range.l_len = 1;
    int rc;
    do {
        rc = ::fcntl(fd, F_OFD_SETLK, &range);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return fd;
    const int err = errno;
    ::close(fd);
    if (err == EAGAIN || err == EACCES) return error(std::string(kAlreadyOpen));
    // A file system without such locks keeps the books openable, under the lock of the name alone.
    return -1;
}

}  // namespace

std::string os_error_text(int err) { return std::strerror(err); }

Result<std::string> quick_check(db::Connection& conn) {
    TRY_SET(stmt, db::prepare(conn.raw(), "PRAGMA quick_check"));
    TRY_SET(row, db::step(stmt.get()));
    if (!row) return error("quick_check returned no rows");
    if (db::column_is_null(stmt.get(), 0)) return error("quick_check returned no text");
    return std::string(db::column_text(stmt.get(), 0));
}

std::string replace_extension(const std::string& path, std::string_view extension) {
    size_t slash = path.rfind('/');
    size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    // A dot that opens the last component starts no extension.
    if (dot == std::string::npos || dot <= name_start) return path + "." + std::string(extension);
    return path.substr(0, dot + 1) + std::string(extension);
}

Result<int64_t> read_user_version(db::Connection& conn) {
    return db::query_i64(conn.raw(), "PRAGMA user_version");
}

Result<OpenedDataFile> open_data_file(const std::string& path, CheckAt check_at) {
    // 0. Before anything is made beside it: a name SQLite takes for a journal, or a place the program keeps.
    TRY(check_path(path, PathUse::StartFile, {}));
    // 1-2. The lock file beside the file the path really names, held exclusively for
    // as long as the file is current. One made for an open that then fails goes again.
    const std::string lock_path = lock_path_for(path);
    bool made_lock = true;
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        made_lock = false;
        fd = ::open(lock_path.c_str(), O_RDWR | O_CLOEXEC);
    }
    if (fd < 0) return error(lock_file_failure(lock_path, errno));
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return error(std::string(kAlreadyOpen));
        return error(lock_file_failure(lock_path, err));
    }
    Result<std::unique_ptr<db::Connection>> conn = error("");
    auto fail = [&](std::string message) {
        // The connection goes before the data file's own descriptor: closing that drops every lock
        // SQLite holds on the file in this process.
        if (conn) conn->reset();
        // Removed while still held, so no other opener can hold the name meanwhile.
        if (made_lock) (void)::unlink(lock_path.c_str());
        state::release_lock(fd);
        return error(std::move(message));
    };

    // 3. The connection.
    if (path.find('\0') != std::string::npos)
        return fail("Could not open this data file (path contains a NUL byte). If it is damaged, restore from the "
                    "newest file in the .backups folder next to the data file.");
    // Under the lock, and before SQLite can merge it: a log left beside the path for another file.
    LogSetAside note;
    if (auto aside = set_aside_stale_log(real_path(path)); !aside)
        return fail(aside.error());
    else if (*aside)
        note = std::move(**aside);
    conn = db::Connection::open(path, kOpenFlags);
    if (!conn)
        return fail("Could not open this data file (" + conn.error() +
                    "). If it is damaged, restore from the newest file in the .backups folder next to the data file.");
    if (sqlite3_db_readonly((*conn)->raw(), "main") == 1) return fail(read_only_refusal(path));
    // The lock file is per name; a second name of the same file (a hard link) is refused by a lock on the
    // file itself, before either window writes a log of its own beside its name.
    if (auto identity = lock_identity(path); !identity)
        return fail(identity.error());
    else
        state::keep_identity_lock(fd, *identity);

    // 4-6. Settings, stray triggers and objects, quick check; the connection closes with `conn` on failure.
    // The page cache holds up to 128 MiB (SQLite's default is 2 MiB): a search or a sum over a large account
    // reads every row of it, and with its table and index held here the next read copies nothing from the
    // file. SQLite takes the memory only as it reads pages, so a small file costs no more than before.
    if (auto s = db::conn_execute_batch(**conn, "PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 5000; "
                                                "PRAGMA cache_size = -131072;");
        !s)
        return fail(settings_failure(**conn, path, s.error()));
    if (auto s = drop_stray_undo_triggers(**conn); !s) return fail(settings_failure(**conn, path, s.error()));
    // Before the switch to WAL, which rewrites the file's header: a refused file stays as it was.
    if (auto s = refuse_foreign_objects(**conn); !s) return fail(s.error());
    if (auto s = db::conn_execute_batch(**conn, "PRAGMA journal_mode = WAL;"); !s)
        return fail(settings_failure(**conn, path, s.error()));
    // With the log open, what the file and its side files are.
    note_opened_files(**conn);
    if (check_at == CheckAt::Later) {
        // Held before anyone else can reach the connection; the statistics go once the check has passed.
        (*conn)->authorizer().hold_file_writes(true);
        return OpenedDataFile{std::move(*conn), fd, note.message, note.aside};
    }
    if (auto s = check_and_back_up(**conn, path); !s) return fail(s.error());
    // 8. Only a file the checks let through is changed: a refused one stays byte for byte as it was.
    if (auto s = db::clear_planner_statistics(**conn); !s) return fail(s.error());
    note_written(**conn);
    return OpenedDataFile{std::move(*conn), fd, note.message, note.aside};
}

Status DeferredCheck::run() {
    auto conn = db::Connection::open(path_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (!conn) return error(quick_check_refusal(conn.error()));
    {
        std::lock_guard lock(mutex_);
        if (interrupted_) return error(quick_check_refusal("interrupted"));
        running_ = (*conn)->raw();
    }
    (void)db::conn_execute_batch(**conn, "PRAGMA busy_timeout = 5000;");
    Status checked = check_and_back_up(**conn, path_);
    std::lock_guard lock(mutex_);
    running_ = nullptr;
    if (interrupted_) return error(quick_check_refusal("interrupted"));
    return checked;
}

void DeferredCheck::interrupt() {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    if (running_) sqlite3_interrupt(running_);
}

}  // namespace brackwin::files
