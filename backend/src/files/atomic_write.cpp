#include "files/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "db/statement.hpp"
#include "base/text.hpp"
#include "db/statements.hpp"
#include "files/data_file.hpp"

namespace brackwin::files {

namespace {

constexpr std::string_view kTempSuffix = ".partial";

// Keeps the temporary name within the 255-byte limit of a file name.
constexpr size_t kMaxBaseInTempName = 200;

std::atomic<uint64_t> temp_counter{0};

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A folder entry is durable only once the folder itself is flushed. Some file
// systems refuse fsync on folders; the file's own data is already safe then.
void sync_folder_of(const std::string& path) {
    int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

void remove_quietly(const std::string& path) { (void)::unlink(path.c_str()); }

// rename(2) that never replaces an existing target. File systems without
// RENAME_NOREPLACE get link-then-unlink, which refuses an existing target too;
// those without hard links as well get a check before a plain rename.
int rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
    if (::link(from.c_str(), to.c_str()) == 0) {
        remove_quietly(from);
        return 0;
    }
    err = errno;
    if (err != EPERM && err != ENOTSUP && err != EMLINK) return err;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

namespace {

// The target's folder with its slash, and the start of a temporary name beside it up to the process id.
std::pair<std::string, std::string> temp_name_parts(const std::string& target) {
    size_t slash = target.rfind('/');
    std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.size() > kMaxBaseInTempName) base.resize(kMaxBaseInTempName);
    return {prefix, "." + base + "."};
}

bool is_number(std::string_view digits) {
    return !digits.empty() && digits.size() <= 20 &&
           digits.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string temp_path_beside(const std::string& target) {
    const auto [prefix, start] = temp_name_parts(target);
    return prefix + start + std::to_string(::getpid()) + "-" + std::to_string(++temp_counter) +
           std::string(kTempSuffix);
}

bool is_temp_path_for(const std::string& temp, const std::string& target) {
    const auto [prefix, start] = temp_name_parts(target);
    std::string_view rest = temp;
    if (!rest.starts_with(prefix)) return false;
    rest.remove_prefix(prefix.size());
    if (!rest.starts_with(start) || !rest.ends_with(kTempSuffix)) return false;
    rest = rest.substr(start.size(), rest.size() - start.size() - kTempSuffix.size());
    const size_t dash = rest.find('-');
    return dash != std::string_view::npos && is_number(rest.substr(0, dash)) && is_number(rest.substr(dash + 1));
}

bool is_temp_name(std::string_view name, std::string_view prefix) {
    return name.size() > 1 && name[0] == '.' && name.substr(1).starts_with(prefix) && name.ends_with(kTempSuffix);
}

int write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return -1;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

Status sync_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error(os_error_text(errno));
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0) return error(os_error_text(err));
    return {};
}

Status publish_new_file(const std::string& temp, const std::string& target) {
    if (int err = rename_no_replace(temp, target); err != 0) {
        remove_quietly(temp);
        return error(os_error_text(err));
    }
    sync_folder_of(target);
    return {};
}

std::string unwritable_folder_text(const std::string& folder, int err) {
    return "The folder " + text::display_form(folder) + " cannot be written (" + os_error_text(err) +
           "), so no copy could be made in it.";
}

Status vacuum_into_new_file(db::Connection& conn, const std::string& target) {
    const std::string temp = temp_path_beside(target);
    // SQLite says only that it could not open the copy: a folder that refuses it is named instead. It
    // writes into the empty file made here.
    if (const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); fd >= 0)
        ::close(fd);
    else if (errno == EACCES || errno == EPERM || errno == EROFS)
        return error(unwritable_folder_text(folder_of(target), errno));
    auto prepared = db::prepare(conn.raw(), "VACUUM INTO ?1");
    if (!prepared) {
        remove_quietly(temp);
        return std::move(prepared).take_error();
    }
    auto stmt = std::move(prepared).value();
    // The path's own bytes, so the copy lands exactly where the caller looks for it.
    db::bind_text(stmt.get(), 1, temp);
    if (auto ran = db::run(stmt.get()); !ran) {
        remove_quietly(temp);
        remove_quietly(temp + "-journal");
        // SQLite names the file it could not write; the user knows it by the target's name.
        std::string failure = ran.error();
        for (size_t at; (at = failure.find(temp)) != std::string::npos;) failure.replace(at, temp.size(), target);
        return error(failure);
    }
    if (auto synced = sync_file(temp); !synced) {
        remove_quietly(temp);
        return synced;
    }
    return publish_new_file(temp, target);
}

Status backup_into_new_file(const std::string& source, const std::string& target, const std::string& temp) {
    struct stat st;
    if (::stat(source.c_str(), &st) != 0) return error(os_error_text(errno));
    auto from = db::Connection::open(source, SQLITE_OPEN_READONLY);
    if (!from) return std::move(from).take_error();
    auto to = db::Connection::open(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE);
    if (!to) return std::move(to).take_error();
    auto fail = [&](std::string message) {
        to->reset();
        remove_quietly(temp);
        remove_quietly(temp + "-journal");
        return error(std::move(message));
    };
    sqlite3_backup* backup = sqlite3_backup_init((*to)->raw(), "main", (*from)->raw(), "main");
    if (!backup) return fail(sqlite3_errmsg((*to)->raw()));
    sqlite3_backup_step(backup, -1);
    if (sqlite3_backup_finish(backup) != SQLITE_OK) return fail(sqlite3_errmsg((*to)->raw()));
    to->reset();
    if (::chmod(temp.c_str(), st.st_mode & 07777) != 0) return fail(os_error_text(errno));
    if (auto synced = sync_file(temp); !synced) return fail(synced.error());
    return publish_new_file(temp, target);
}

}  // namespace brackwin::files
