#include "files/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "db/statement.hpp"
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

std::string temp_path_beside(const std::string& target) {
    size_t slash = target.rfind('/');
    std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.size() > kMaxBaseInTempName) base.resize(kMaxBaseInTempName);
    return prefix + "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(++temp_counter) +
           std::string(kTempSuffix);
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

Status vacuum_into_new_file(db::Connection& conn, const std::string& target) {
    const std::string temp = temp_path_beside(target);
    TRY_SET(stmt, db::prepare(conn.raw(), "VACUUM INTO ?1"));
    // The path's own bytes, so the copy lands exactly where the caller looks for it.
    db::bind_text(stmt.get(), 1, temp);
    if (auto ran = db::run(stmt.get()); !ran) {
        remove_quietly(temp);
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

Status copy_file_to_new(const std::string& source, const std::string& target) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return error(os_error_text(errno));
    struct stat st;
    if (::fstat(in, &st) != 0) {
        int err = errno;
        ::close(in);
        return error(os_error_text(err));
    }
    const std::string temp = temp_path_beside(target);
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        int err = errno;
        ::close(in);
        return error(os_error_text(err));
    }
    auto fail = [&](int err) {
        ::close(in);
        if (out >= 0) ::close(out);
        remove_quietly(temp);
        return err < 0 ? error(std::string(kWriteStalled)) : error(os_error_text(err));
    };

    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) break;
        if (int err = write_all(out, buffer.data(), static_cast<size_t>(n)); err != 0) return fail(err);
    }
    if (::fchmod(out, st.st_mode & 07777) != 0) return fail(errno);
    if (::fsync(out) != 0) return fail(errno);
    int closed = ::close(out);
    out = -1;
    if (closed != 0) return fail(errno);
    ::close(in);
    return publish_new_file(temp, target);
}

}  // namespace brackwin::files
