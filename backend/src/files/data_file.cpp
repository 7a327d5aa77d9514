#include "files/data_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "db/statement.hpp"
#include "db/statements.hpp"
#include "files/backups.hpp"

namespace brackwin::files {

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

Status drop_stray_undo_triggers(db::Connection& conn) {
    TRY_SET(stmt, db::prepare(conn.raw(), "SELECT name FROM main.sqlite_master WHERE type = 'trigger' AND name "
                                          "LIKE 'undo\\_%' ESCAPE '\\'"));
    std::vector<std::string> names;
    TRY(db::each_row(stmt.get(), [&](sqlite3_stmt* row) { names.emplace_back(db::column_text(row, 0)); }));
    for (const auto& name : names) TRY(db::conn_execute_batch(conn, "DROP TRIGGER main." + db::quoted_identifier(name)));
    return {};
}

std::string quick_check_refusal(const std::string& detail) {
    return "This data file failed SQLite quick_check (" + detail +
           "). Restore from the newest file in the .backups folder next to the data file.";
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

Result<OpenedDataFile> open_data_file(const std::string& path) {
    // 1-2. The lock file beside the data file, held exclusively for as long as the file is current.
    std::string lock_path = replace_extension(path, "lock");
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return error(os_error_text(errno));
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return error(std::string(kAlreadyOpen));
        return error(os_error_text(err));
    }
    auto fail = [&](std::string message) {
        ::close(fd);
        return error(std::move(message));
    };

    // 3. The connection.
    if (path.find('\0') != std::string::npos)
        return fail("Could not open this data file (path contains a NUL byte). If it is damaged, restore from the "
                    "newest file in the .backups folder next to the data file.");
    auto conn = db::Connection::open(path, kOpenFlags);
    if (!conn)
        return fail("Could not open this data file (" + conn.error() +
                    "). If it is damaged, restore from the newest file in the .backups folder next to the data file.");

    // 4-6. Settings, stray triggers, quick check; the connection closes with `conn` on failure.
    if (auto s = db::conn_execute_batch(**conn,
                                        "PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 5000; PRAGMA journal_mode = WAL;");
        !s)
        return fail(s.error());
    if (auto s = drop_stray_undo_triggers(**conn); !s) return fail(s.error());
    auto check = quick_check(**conn);
    if (!check) return fail(quick_check_refusal(check.error()));
    if (*check != "ok") return fail(quick_check_refusal(*check));

    // 7. The day's backup of a file that has a schema; a failure must not keep the user from their books.
    if (auto version = read_user_version(**conn); version && *version >= 1) {
        if (auto made = make_daily_backup(**conn, backups_folder(path), today_utc_date()); !made) {
            std::fprintf(stderr, "backup failed: %s\n", made.error().c_str());
            std::fflush(stderr);
        }
    }

    return OpenedDataFile{std::move(*conn), fd};
}

}  // namespace brackwin::files
