#include "files/stale_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text.hpp"
#include "files/backups.hpp"

namespace brackwin::files {

namespace {

constexpr const char* kMark = "user.brackwin.data-file";

// What tells this file from any other put at its path later: its inode, and its birth time where the
// file system keeps one (an inode freed by a removal can be given to the next file made).
std::optional<std::string> mark_of(const std::string& path) {
    struct statx st;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
    std::string mark = std::to_string(st.stx_ino);
    if (st.stx_mask & STATX_BTIME)
        mark += " " + std::to_string(st.stx_btime.tv_sec) + "." + std::to_string(st.stx_btime.tv_nsec);
    return mark;
}

std::optional<std::string> mark_on_log(const std::string& log) {
    char value[128];
    const ssize_t n = ::getxattr(log.c_str(), kMark, value, sizeof value);
    if (n <= 0) return std::nullopt;
    return std::string(value, static_cast<size_t>(n));
}

std::string set_aside_text(const std::string& path, const std::string& aside) {
    return "The data file " + text::display_form(path) +
           " was replaced at its path while Brackwin was closed, after Brackwin had ended without closing it. "
           "The log of changes left beside it belongs to the file that was there before, so it was not merged "
           "into the file now at the path: it is set aside as " + text::display_form(aside) + ".";
}

std::string not_set_aside_text(const std::string& path, const std::string& why) {
    return "The data file " + text::display_form(path) +
           " was replaced at its path while Brackwin was closed, and the log of changes left beside it belongs to "
           "the file that was there before. It could not be set aside (" + why +
           "), so the file is not opened. Make its folder writable, and open it again.";
}

}  // namespace

void mark_log(const std::string& sqlite_name) {
    const auto mark = mark_of(sqlite_name);
    if (!mark) return;
    const std::string log = sqlite_name + "-wal";
    if (mark_on_log(log) == mark) return;
    // A file system without extended attributes keeps no mark: its logs are left to SQLite.
    (void)::setxattr(log.c_str(), kMark, mark->data(), mark->size(), 0);
}

Result<std::string> set_aside_log(const std::string& sqlite_name) {
    const std::string log = sqlite_name + "-wal";
    const std::string stem = log + " (set aside " + utc_stamp(unix_seconds_now());
    std::string aside = stem + ")";
    for (int n = 2; ::access(aside.c_str(), F_OK) == 0; ++n) aside = stem + " " + std::to_string(n) + ")";
    // A hard link never takes a name that is there: nothing of another file's is replaced.
    if (::link(log.c_str(), aside.c_str()) != 0) return error(std::strerror(errno));
    if (::unlink(log.c_str()) != 0) {
        const int err = errno;
        (void)::unlink(aside.c_str());
        return error(std::strerror(err));
    }
    return aside;
}

Result<std::optional<std::string>> set_aside_stale_log(const std::string& path) {
    const std::string log = path + "-wal";
    const auto on_log = mark_on_log(log);
    if (!on_log) return std::optional<std::string>();
    // No file at the path is made anew by the open: the log is not its either.
    if (mark_of(path) == on_log) return std::optional<std::string>();
    // Its shared memory stays: SQLite empties it as the first connection opens the file.
    auto aside = set_aside_log(path);
    if (!aside) return error(not_set_aside_text(path, aside.error()));
    return std::optional<std::string>(set_aside_text(path, *aside));
}

}  // namespace brackwin::files
