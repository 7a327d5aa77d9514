#include "files/log_rows_back.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text.hpp"
#include "db/connection.hpp"
#include "db/statement.hpp"
#include "db/statements.hpp"
#include "files/atomic_write.hpp"

namespace brackwin::files {

namespace {

constexpr std::string_view kAsideMark = "-wal (set aside ";

std::string not_aside_text(const std::string& aside) {
    return "The file " + text::display_form(aside) + " is not a log of changes Brackwin set aside.";
}

// Copies `from` to a new file `to`; never replaces one that is there.
Status copy_new(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return error(text::display_form(from) + ": " + std::strerror(errno));
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return error(text::display_form(to) + ": " + std::strerror(err));
    }
    char buffer[1 << 16];
    Status copied;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            copied = error(std::strerror(errno));
            break;
        }
        if (n == 0) break;
        if (const int err = write_all(out, buffer, static_cast<size_t>(n)); err != 0) {
            copied = error(err < 0 ? std::string(kWriteStalled) : std::strerror(err));
            break;
        }
    }
    if (copied && ::fsync(out) != 0) copied = error(std::strerror(errno));
    ::close(in);
    if (::close(out) != 0 && copied) copied = error(std::strerror(errno));
    return copied;
}

void remove_made(const std::string& made) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) (void)::unlink((made + suffix).c_str());
}

// Every check SQLite has, with the first finding (the lines after the first name more of the same).
Result<std::string> integrity_of(db::Connection& conn) {
    TRY_SET(stmt, db::prepare(conn.raw(), "PRAGMA integrity_check(1)"));
    TRY_SET(row, db::step(stmt.get()));
    if (!row || db::column_is_null(stmt.get(), 0)) return error("the check gave no answer");
    return std::string(db::column_text(stmt.get(), 0));
}

// "books.sqlite3-wal (set aside X)" -> "books.sqlite3 (set aside X)": the data file as the log was set aside.
std::string file_of_log(const std::string& data, const std::string& aside) {
    return data + aside.substr(data.size() + std::string_view("-wal").size());
}

}  // namespace

std::string rows_file_stem(const std::string& aside) {
    const size_t at = aside.rfind(kAsideMark);
    if (at == std::string::npos || at == 0 || aside.back() != ')' || aside.find('/', at) != std::string::npos) return {};
    const std::string data = aside.substr(0, at);
    const std::string stamp = aside.substr(at + kAsideMark.size(), aside.size() - 1 - at - kAsideMark.size());
    // Named like the data file, so it opens as one and sorts beside it.
    const size_t slash = data.rfind('/');
    const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = data.rfind('.');
    if (dot == std::string::npos || dot <= name_start) dot = data.size();
    return data.substr(0, dot) + " (rows of the set-aside log " + stamp;
}

Status keep_file_of_set_aside_log(const std::string& data, const std::string& aside) {
    if (!aside.starts_with(data + "-wal (set aside ")) return error(not_aside_text(aside));
    const std::string kept = file_of_log(data, aside);
    if (auto s = copy_new(data, kept); !s) {
        (void)::unlink(kept.c_str());
        return s;
    }
    return {};
}

void let_go_kept_file(const std::string& aside) {
    const size_t at = aside.rfind(kAsideMark);
    if (at == std::string::npos || at == 0 || aside.back() != ')') return;
    const std::string kept = file_of_log(aside.substr(0, at), aside);
    struct stat st;
    if (::lstat(kept.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::unlink(kept.c_str());
}

Result<std::string> make_file_from_set_aside_log(const std::string& aside) {
    const std::string stem = rows_file_stem(aside);
    if (stem.empty()) return error(not_aside_text(aside));
    const std::string data = aside.substr(0, aside.rfind(kAsideMark));
    struct stat st;
    if (::stat(aside.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return error(not_aside_text(aside));
    // The file the log was written for, where it was kept as the log was set aside; else (a log set aside
    // by an older build) the data file as it now is, which the check below must let through.
    const std::string kept = file_of_log(data, aside);
    const bool have_kept = ::stat(kept.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!have_kept && (::stat(data.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
        return error("The data file " + text::display_form(data) + " the log " + text::display_form(aside) +
                     " was set aside from is not there, so its rows cannot be put back into it.");
    const size_t slash = data.rfind('/');
    const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = data.rfind('.');
    if (dot == std::string::npos || dot <= name_start) dot = data.size();
    std::string made = stem + ")" + data.substr(dot);
    for (int n = 2; ::access(made.c_str(), F_OK) == 0 || ::access((made + "-wal").c_str(), F_OK) == 0 ||
                    ::access((made + "-shm").c_str(), F_OK) == 0;
         ++n)
        made = stem + " " + std::to_string(n) + ")" + data.substr(dot);

    auto failed = [&](const std::string& why) {
        remove_made(made);
        return error("Brackwin could not make a file of " + text::display_form(data) + " and the log " +
                     text::display_form(aside) + " (" + why + "). The log stays as it is.");
    };
    if (auto s = copy_new(have_kept ? kept : data, made); !s) return failed(s.error());
    if (auto s = copy_new(aside, made + "-wal"); !s) return failed(s.error());
    {
        auto conn = db::Connection::open(made, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        if (!conn) return failed(conn.error());
        auto found = integrity_of(**conn);
        if (!found || *found != "ok") {
            sqlite3_db_config((*conn)->raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            conn->reset();
            remove_made(made);
            return error("The log " + text::display_form(aside) + " does not fit the data file " +
                         text::display_form(data) + " as it is now (SQLite's check of the two together found: " +
                         (found ? *found : found.error()) +
                         "), so no file was made of them. The log stays as it is; a backup made before it was "
                         "set aside may hold its rows.");
        }
        // The new file holds its rows itself, with no log beside it, as a file any SQLite tool reads.
        if (auto s = db::conn_execute_batch(**conn, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE"); !s)
            return failed(s.error());
    }
    (void)::unlink((made + "-wal").c_str());
    (void)::unlink((made + "-shm").c_str());
    return made;
}

}  // namespace brackwin::files
