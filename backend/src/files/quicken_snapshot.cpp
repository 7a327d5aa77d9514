#include "files/quicken_snapshot.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "base/text.hpp"
#include "db/connection.hpp"
#include "db/qm_attachable.hpp"
#include "db/statement.hpp"
#include "files/real_path.hpp"

namespace brackwin::files {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFolderPrefix = "varnel-";
// mkdtemp's six letters and digits.
constexpr size_t kFolderUniqueChars = 6;

std::string temp_root() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// The process's private folder and the copy in it. One lock serialises the
// commands that make and drop the copy; the folder is removed when the program
// ends, with the copy if the page never discarded it.
class SnapshotPlace {
public:
    // NOTE: the attachable path's own statics may already be gone here, so only the files are touched.
    ~SnapshotPlace() {
        std::lock_guard lock(mutex_);
        if (copy_) ::unlink(copy_->c_str());
        if (folder_) ::rmdir(folder_->c_str());
    }

    std::mutex& mutex() { return mutex_; }

    // The folder, made with mode 0700; made again when something removed it or
    // TMPDIR now names another place. Called with no copy in it.
    Result<std::string> folder() {
        const std::string root = temp_root();
        if (folder_) {
            struct stat st{};
            if (root_ == root && ::lstat(folder_->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
                return *folder_;
            ::rmdir(folder_->c_str());
            folder_.reset();
        }
        std::string pattern = (fs::path(root) / (std::string(kFolderPrefix) + std::string(kFolderUniqueChars, 'X'))).string();
        if (!::mkdtemp(pattern.data()))
            return error("Cannot make a private temporary folder in " + text::display_form(temp_root()) + ": " +
                         std::strerror(errno));
        folder_ = pattern;
        root_ = root;
        return *folder_;
    }

    const std::optional<std::string>& current_folder() const { return folder_; }

    void set_copy(std::string path) {
        copy_ = path;
        db::set_qm_attachable(std::move(path));
    }
    bool is_copy(std::string_view path) const { return copy_ && *copy_ == path; }

    // Forgets the copy first, so the page cannot attach a path that is going.
    void drop_copy() {
        db::set_qm_attachable(std::nullopt);
        if (copy_) ::unlink(copy_->c_str());
        copy_.reset();
    }

private:
    std::mutex mutex_;
    std::optional<std::string> folder_;
    std::string root_;
    std::optional<std::string> copy_;
};

SnapshotPlace& place() {
    static SnapshotPlace p;
    return p;
}

std::string copy_failure(std::string message) {
    if (message.find("not a database") != std::string::npos || message.find("encrypted") != std::string::npos)
        return std::string(kQuickenEncrypted);
    return message;
}

// VACUUM INTO writes into an empty file that already exists, so the copy is
// made first with mode 0600 and O_EXCL: nothing else can be in its place.
Status make_empty_private_file(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return error("Cannot make " + text::display_form(path) + ": " + std::strerror(errno));
    ::close(fd);
    return {};
}

Status vacuum_into(const std::string& source, const std::string& target) {
    // Read-only and without SQLite's mutex, as Quicken's own file must not be locked for writing.
    TRY_SET(conn, db::Connection::open(source, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX));
    // The file is outside input: its schema's functions are not run on trust.
    sqlite3_db_config(conn->raw(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    TRY_SET(stmt, db::prepare(conn->raw(), "VACUUM INTO ?1"));
    db::bind_text(stmt.get(), 1, target);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) return error(db::failure_of(stmt.get()));
    return {};
}

}  // namespace

Result<std::string> make_quicken_snapshot(const std::string& path) {
    // 1. A document folder holds its database as "data".
    std::error_code ec;
    const std::string source = fs::is_directory(path, ec) ? (fs::path(path) / "data").string() : path;
    // One copy per process: the last one goes first, whatever becomes of this one.
    SnapshotPlace& p = place();
    std::lock_guard lock(p.mutex());
    p.drop_copy();
    // 2. Only existence is tested here; SQLite says what else is wrong.
    struct stat st{};
    if (::stat(source.c_str(), &st) != 0) return error("No Quicken data file at " + text::display_form(source));
    // A named pipe would hold the reader (and the back end with it) until something writes to it.
    if (!S_ISREG(st.st_mode))
        return error(text::display_form(source) + " is not a regular file, so it cannot be a Quicken data file.");
    // 3. The copy's place.
    TRY_SET(folder, p.folder());
    const std::string target = (fs::path(folder) / ("varnel-qm-" + std::to_string(::getpid()) + ".sqlite3")).string();
    ::unlink(target.c_str());
    TRY(make_empty_private_file(target));
    // 4.-6. A failed copy is removed at once rather than left for the next one.
    if (auto copied = vacuum_into(source, target); !copied) {
        ::unlink(target.c_str());
        return error(copy_failure(copied.error()));
    }
    p.set_copy(target);
    return target;
}

bool is_private_folder(const std::string& real_folder) {
    const size_t slash = real_folder.rfind('/');
    if (slash == std::string::npos) return false;
    const std::string_view name = std::string_view(real_folder).substr(slash + 1);
    if (name.size() != kFolderPrefix.size() + kFolderUniqueChars || !name.starts_with(kFolderPrefix)) return false;
    for (char c : name.substr(kFolderPrefix.size()))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return real_folder.substr(0, slash == 0 ? 1 : slash) == real_path(temp_root());
}

std::optional<std::string> quicken_snapshot_folder() {
    SnapshotPlace& p = place();
    std::lock_guard lock(p.mutex());
    return p.current_folder();
}

void discard_quicken_snapshot(std::string_view path) {
    SnapshotPlace& p = place();
    std::lock_guard lock(p.mutex());
    if (p.is_copy(path)) p.drop_copy();
}

}  // namespace brackwin::files
