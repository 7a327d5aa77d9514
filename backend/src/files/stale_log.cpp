#include "files/stale_log.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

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
// After a second "|", where a close left the log whole beside the file: a digest of all the file holds.
struct Mark {
    std::string identity;
    std::optional<std::string> contents;  // none: a mark of an older build, which named the file alone
    std::optional<std::string> digest;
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
    if (bar == std::string::npos) return {value, std::nullopt, std::nullopt};
    const size_t second = value.find('|', bar + 1);
    if (second == std::string::npos) return {value.substr(0, bar), value.substr(bar + 1), std::nullopt};
    return {value.substr(0, bar), value.substr(bar + 1, second - bar - 1), value.substr(second + 1)};
}

// FNV-1a over the file's bytes, eight at a time: read whole only as a log is left beside a reader and at the
// open that finds the file's time changed since, both rare.
std::optional<std::string> contents_digest(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) return std::nullopt;
    std::vector<unsigned char> buffer(size_t{1} << 20);
    uint64_t h = 0xcbf29ce484222325ULL;
    for (;;) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
        for (size_t at = 0; at < n; at += 8) {
            uint64_t word = 0;
            std::memcpy(&word, buffer.data() + at, std::min<size_t>(8, n - at));
            h = (h ^ word) * 0x100000001b3ULL;
            h ^= h >> 32;
        }
        if (n < buffer.size()) break;
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string(hex);
}

// A copy keeps the time of change as finely as its file system does: NTFS to 100 ns, some tools and drives to
// the microsecond or the millisecond, exFAT to 10 ms, an older archive to the second, FAT to 2 s. The copy's
// own time shows how finely it was kept (the digits below that are zero), and the time the program left is
// compared at that precision, rounded either way, as rsync's --modify-window does.
int64_t precision_kept_ns(int64_t sec, int64_t nsec) {
    if (nsec == 0) return sec % 2 == 0 ? 2'000'000'000 : 1'000'000'000;
    for (int64_t step : {10'000'000LL, 1'000'000LL, 1'000LL, 100LL})
        if (nsec % step == 0) return step;
    return 1;
}

bool same_contents(const std::string& marked, const FileNow& now) {
    if (marked == now.contents()) return true;
    const size_t space = marked.find(' '), dot = marked.rfind('.');
    if (space == std::string::npos || dot == std::string::npos || dot < space) return false;
    if (marked.substr(0, space) != std::to_string(now.size)) return false;
    int64_t sec = 0, nsec = 0;
    try {
        sec = std::stoll(marked.substr(space + 1, dot - space - 1));
        nsec = std::stoll(marked.substr(dot + 1));
    } catch (const std::exception&) {
        return false;
    }
    // Seconds apart beyond the coarsest precision are apart whatever the digits below.
    const int64_t seconds_apart = sec - now.mtime_sec;
    if (seconds_apart < -2 || seconds_apart > 2) return false;
    const int64_t apart = std::abs(seconds_apart * 1'000'000'000 + nsec - int64_t{now.mtime_nsec});
    return apart < precision_kept_ns(now.mtime_sec, now.mtime_nsec);
}

void write_mark(const std::string& sqlite_name, bool writing_file, bool left_whole = false) {
    const auto now = file_now(sqlite_name);
    if (!now) return;
    // While the log is copied in, the file as it was when the copying began: a crash before the first page is
    // written leaves it so, and a faithful copy of it then keeps that size and time.
    std::string mark = now->identity + "|" + (writing_file ? "*" : "") + now->contents();
    if (left_whole)
        if (const auto digest = contents_digest(sqlite_name)) mark += "|" + *digest;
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

uint32_t big_endian(const unsigned char* at) {
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | uint32_t{at[3]};
}

// Whether the log holds a frame SQLite would read: a header of its own and a first frame of the same salts.
// An empty log (a checkpoint emptied it as the program quit beside another program's reader) or one reset
// holds no rows of anyone's, and SQLite begins it anew.
bool log_holds_frames(const std::string& log) {
    const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;  // not read is not known empty
    unsigned char head[32 + 24];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof head) || !stated) return false;
    const uint32_t magic = big_endian(head);
    if (magic != 0x377f0682 && magic != 0x377f0683) return false;
    uint32_t page_size = big_endian(head + 8);
    if (page_size == 1) page_size = 65536;
    if (st.st_size < static_cast<off_t>(32 + 24 + page_size)) return false;
    return std::memcmp(head + 16, head + 32 + 8, 8) == 0;
}

// Whether a set-aside log has been named to the user: those an earlier build set aside never were.
constexpr const char* kOffered = "user.brackwin.offered";

void note_offered(const std::string& aside) { (void)::setxattr(aside.c_str(), kOffered, "1", 1, 0); }

bool offered(const std::string& aside) { return ::getxattr(aside.c_str(), kOffered, nullptr, 0) >= 0; }

// Only what is known is said: the file at the path is not as the program last left it. Whether a crash, a
// reader at the quit or a copy left the log there is not known.
std::string set_aside_text(const std::string& path, const std::string& aside, bool same_file) {
    const std::string shown = text::display_form(path);
    if (same_file)
        return "The data file " + shown +
               " is not as Brackwin last left it: its size or time of change differs (another copy was put over it "
               "in place, or another program changed it or its time). The log of changes beside it was written for "
               "the file as Brackwin left it, so it was not merged into what the file holds now: it is set aside "
               "as " + text::display_form(aside) + ".";
    return "The data file " + shown +
           " is not the file Brackwin last left at its path: another file was put there, or a copy whose size or "
           "time of change differs from the file's. The log of changes beside it was written for that file, so it "
           "was not merged into this one: it is set aside as " + text::display_form(aside) + ".";
}

std::string not_kept_text(const std::string& why) {
    return " A copy of the file as it was could not be kept beside the log (" + why +
           "), so getting the rows back puts the log with the books as they are then, which SQLite's check may "
           "refuse. Make room on that drive.";
}

std::string earlier_text(const std::string& path, const std::string& aside) {
    return "A log of changes set aside from the data file " + text::display_form(path) + " is beside it as " +
           text::display_form(aside) +
           ", and Brackwin has not named it here before (an earlier version set it aside, or the folder was copied "
           "without the attributes that note it). Its rows were not merged into the books.";
}

std::string held_text(const std::string& path) {
    return "The data file " + text::display_form(path) +
           " is open in another program (a database viewer or a script reading it through SQLite), and the log "
           "of changes beside it was not written for the file now at the path. Brackwin sets such a log aside "
           "before it opens the file, but while the other program has the file open it could write the log into "
           "it. Close the other program, then open the file again.";
}

std::string not_set_aside_text(const std::string& path, const std::string& why) {
    return "The data file " + text::display_form(path) +
           " is not the file Brackwin last left at its path, and the log of changes beside it was written for that "
           "file. It could not be set aside (" + why + "), so the file is not opened. Make its folder writable, "
           "and open it again.";
}

}  // namespace

void mark_log(const std::string& sqlite_name) { write_mark(sqlite_name, false); }

void mark_log_writing_file(const std::string& sqlite_name) { write_mark(sqlite_name, true); }

void mark_log_left_whole(const std::string& sqlite_name) {
    // A log emptied holds nothing a time could part from the file.
    write_mark(sqlite_name, false, log_holds_frames(sqlite_name + "-wal"));
}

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
    // Every log this program sets aside is named in the message that says so.
    note_offered(aside);
    return aside;
}

// Each connection of another program holds a shared lock on the file's lock bytes, or on its shared memory's,
// for as long as it is open in WAL mode.
bool held_by_another_program(const std::string& path) {
    constexpr off_t kSharedFirst = 0x40000000 + 2, kSharedSize = 510, kShmDms = 120 + 8;
    auto held = [](const std::string& file, off_t start, off_t len) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = start;
        probe.l_len = len;
        const bool locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        ::close(fd);
        return locked;
    };
    return held(path, kSharedFirst, kSharedSize) || held(path + "-shm", kShmDms, 1);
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
    } else if (mark.contents->starts_with('*')) {
        // A crash while the log was being copied into the file: the file needs the log to be whole. A copy
        // keeps the file as it was when the copying began only if no page of it had been written yet; once one
        // has, its size and time are no evidence, and it is set aside as any other file's.
        if (same_file) return std::optional<LogSetAside>();
        const std::string before = mark.contents->substr(1);
        if (!before.empty() && same_contents(before, *now)) return std::optional<LogSetAside>();
    } else if (same_contents(*mark.contents, *now)) {
        // The file as the program left it, or a faithful copy of it: the log is its own.
        return std::optional<LogSetAside>();
    } else if (mark.digest && mark.contents->substr(0, mark.contents->find(' ')) == std::to_string(now->size) &&
               contents_digest(path) == mark.digest) {
        // Left whole beside a reader, and since only its time changed: the same bytes, the log is theirs.
        return std::optional<LogSetAside>();
    }
    if (!log_holds_frames(log)) return std::optional<LogSetAside>();
    if (held_by_another_program(path)) return error(held_text(path));
    // Its shared memory stays: SQLite empties it as the first connection opens the file.
    auto aside = set_aside_log(path);
    if (!aside) return error(not_set_aside_text(path, aside.error()));
    std::string message = set_aside_text(path, *aside, same_file);
    // The log's rows are had back only with the file it was written for, which this open goes on to write.
    if (auto kept = keep_file_of_set_aside_log(path, *aside); !kept) message += not_kept_text(kept.error());
    return std::optional<LogSetAside>(LogSetAside{std::move(message), *aside});
}

std::vector<LogSetAside> earlier_set_aside_logs(const std::string& path) {
    std::vector<LogSetAside> found;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + "-wal (set aside ";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return found;
    std::vector<std::string> names, all;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.starts_with(prefix) && name.ends_with(")")) names.push_back(name);
        all.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const std::string aside = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + name;
        struct stat st;
        if (::lstat(aside.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || offered(aside)) continue;
        // Its rows are back beside it (a copy of the folder that kept no attributes lost the note of that).
        const std::string rows = rows_file_stem(aside);
        const std::string rows_name = rows.substr(rows.rfind('/') + 1);
        if (std::any_of(all.begin(), all.end(), [&](const std::string& other) { return other.starts_with(rows_name); }))
            continue;
        note_offered(aside);
        found.push_back({earlier_text(path, aside), aside});
    }
    return found;
}

}  // namespace brackwin::files
