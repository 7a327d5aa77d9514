#include "files/stale_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/text.hpp"
#include "files/backups.hpp"
#include "files/log_rows_back.hpp"

namespace brackwin::files {

namespace {

constexpr const char* kMark = "user.brackwin.data-file";

// What tells this file from any other put at its path later: its inode, and its birth time where the
// file system keeps one (an inode freed by a removal can be given to the next file made).
// Beside it, after a "|", what a faithful copy keeps: the size and time of change the program left it with,
// or "*" while the program copies its log into it.
struct Mark {
    std::string identity;
    std::optional<std::string> contents;  // none: a mark of an older build, which named the file alone
};

struct FileNow {
    std::string identity;
    uint64_t size = 0;
    int64_t mtime_sec = 0;
    uint32_t mtime_nsec = 0;
    std::string contents() const {
        return std::to_string(size) + " " + std::to_string(mtime_sec) + "." + std::to_string(mtime_nsec);
    }
};

std::optional<FileNow> file_now(const std::string& path) {
    struct statx st;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME | STATX_SIZE | STATX_MTIME, &st) != 0)
        return std::nullopt;
    FileNow now;
    now.identity = std::to_string(st.stx_ino);
    if (st.stx_mask & STATX_BTIME)
        now.identity += " " + std::to_string(st.stx_btime.tv_sec) + "." + std::to_string(st.stx_btime.tv_nsec);
    now.size = st.stx_size;
    now.mtime_sec = st.stx_mtime.tv_sec;
    now.mtime_nsec = st.stx_mtime.tv_nsec;
    return now;
}

Mark read_mark(const std::string& value) {
    const size_t bar = value.find('|');
    if (bar == std::string::npos) return {value, std::nullopt};
    return {value.substr(0, bar), value.substr(bar + 1)};
}

// Some copies keep the time of change to the second only (an archive in an older format).
bool same_contents(const std::string& marked, const FileNow& now) {
    if (marked == now.contents()) return true;
    if (now.mtime_nsec != 0) return false;
    const size_t dot = marked.rfind('.');
    return dot != std::string::npos && marked.substr(0, dot) == std::to_string(now.size) + " " + std::to_string(now.mtime_sec);
}

void write_mark(const std::string& sqlite_name, bool writing_file) {
    const auto now = file_now(sqlite_name);
    if (!now) return;
    const std::string mark = now->identity + "|" + (writing_file ? std::string("*") : now->contents());
    const std::string log = sqlite_name + "-wal";
    char value[160];
    const ssize_t n = ::getxattr(log.c_str(), kMark, value, sizeof value);
    if (n > 0 && std::string(value, static_cast<size_t>(n)) == mark) return;
    // A file system without extended attributes keeps no mark: its logs are left to SQLite.
    (void)::setxattr(log.c_str(), kMark, mark.data(), mark.size(), 0);
}

std::optional<std::string> mark_on_log(const std::string& log) {
    char value[160];
    const ssize_t n = ::getxattr(log.c_str(), kMark, value, sizeof value);
    if (n <= 0) return std::nullopt;
    return std::string(value, static_cast<size_t>(n));
}

std::string set_aside_text(const std::string& path, const std::string& aside, bool same_file) {
    if (same_file)
        return "The data file " + text::display_form(path) +
               " was written over in place while Brackwin was closed (another copy was put over it), after Brackwin "
               "had ended without closing it. The log of changes left beside it belongs to what the file held "
               "before, so it was not merged into what it holds now: it is set aside as " +
               text::display_form(aside) + ".";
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

void mark_log(const std::string& sqlite_name) { write_mark(sqlite_name, false); }

void mark_log_writing_file(const std::string& sqlite_name) { write_mark(sqlite_name, true); }

Result<std::string> set_aside_log(const std::string& sqlite_name) {
    const std::string log = sqlite_name + "-wal";
    const std::string stem = log + " (set aside " + utc_stamp(unix_seconds_now());
    std::string aside = stem + ")";
    // Nor the name the copy of the data file kept beside it takes.
    auto taken = [&](const std::string& name) {
        return ::access(name.c_str(), F_OK) == 0 || ::access((sqlite_name + name.substr(log.size())).c_str(), F_OK) == 0;
    };
    for (int n = 2; taken(aside); ++n) aside = stem + " " + std::to_string(n) + ")";
    // A hard link never takes a name that is there: nothing of another file's is replaced.
    if (::link(log.c_str(), aside.c_str()) != 0) return error(std::strerror(errno));
    if (::unlink(log.c_str()) != 0) {
        const int err = errno;
        (void)::unlink(aside.c_str());
        return error(std::strerror(err));
    }
    return aside;
}

Result<std::optional<LogSetAside>> set_aside_stale_log(const std::string& path) {
    const std::string log = path + "-wal";
    const auto on_log = mark_on_log(log);
    if (!on_log) return std::optional<LogSetAside>();
    // No file at the path is made anew by the open: the log is not its either.
    const auto now = file_now(path);
    if (!now) return std::optional<LogSetAside>();
    const Mark mark = read_mark(*on_log);
    const bool same_file = mark.identity == now->identity;
    if (!mark.contents) {
        if (same_file) return std::optional<LogSetAside>();
    } else if (*mark.contents == "*") {
        // A crash while the log was being copied into the file: the file needs the log to be whole.
        if (same_file) return std::optional<LogSetAside>();
    } else if (same_contents(*mark.contents, *now)) {
        // The file as the program left it, or a faithful copy of it: the log is its own.
        return std::optional<LogSetAside>();
    }
    // Its shared memory stays: SQLite empties it as the first connection opens the file.
    auto aside = set_aside_log(path);
    if (!aside) return error(not_set_aside_text(path, aside.error()));
    // The log's rows are had back only with the file it was written for, which this open goes on to write.
    if (auto kept = keep_file_of_set_aside_log(path, *aside); !kept) {
        std::fprintf(stderr, "the file a set-aside log was written for was not kept: %s\n", kept.error().c_str());
        std::fflush(stderr);
    }
    return std::optional<LogSetAside>(LogSetAside{set_aside_text(path, *aside, same_file), *aside});
}

}  // namespace brackwin::files
