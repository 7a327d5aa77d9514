#include "files/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/text.hpp"
#include "files/atomic_write.hpp"
#include "files/data_file.hpp"
#include "files/real_path.hpp"

namespace brackwin::files {

namespace {

Error os_failure(const std::string& path, int err) {
    return error("Could not write " + text::display_form(path) + ": " + os_error_text(err) + " (os error " +
                 std::to_string(err) + ")");
}

// A link is written through, as opening it would, instead of being replaced by a file.
std::string resolve_link(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return path;
    return resolved;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }
    int get() const { return fd_; }
    int close() {
        int rc = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// Where the folder an open descriptor holds really is, as the system names it
// now; empty when it cannot be told, or the name leads elsewhere.
std::string folder_held(int dir) {
    char buf[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(dir);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf || buf[0] != '/') return {};
    std::string folder(buf, static_cast<size_t>(n));
    struct stat held, named;
    if (::fstat(dir, &held) != 0 || ::stat(folder.c_str(), &named) != 0) return {};
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return {};
    return folder;
}

}  // namespace

Status write_text_file(const std::string& path, std::string_view contents, const OwnPlaces& places) {
    if (path.find('\0') != std::string::npos) return error("file name contained an unexpected NUL byte");
    TRY(check_path(path, PathUse::Export, places));
    const std::string target = resolve_link(path);
    const size_t slash = target.rfind('/');
    const std::string name = target.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return os_failure(path, EISDIR);

    // 1. The folder, once. Its last step must not be a link: the real path has none, so one there now was
    //    swapped in after the check above.
    const std::string folder = real_path(slash == 0 ? "/" : target.substr(0, slash));
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return os_failure(path, errno);
    // 2. The folder actually held is checked again: a link swapped in further up leads somewhere else.
    const std::string held = folder_held(dir.get());
    if (held.empty()) return os_failure(path, ESTALE);
    TRY(check_location((held == "/" ? "" : held) + "/" + name, path, PathUse::Export, places));

    struct stat existing;
    const bool replacing = ::fstatat(dir.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                           !S_ISLNK(existing.st_mode);
    // Replacing a pipe or a device by a file would break whatever uses it.
    if (replacing && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode))
        return error(text::display_form(path) + " is not a regular file, so an export cannot replace it. "
                                                "Choose another name.");

    // 3. Everything from here on is relative to the folder held, and follows no link. A new file gets 0666
    //    less the umask; a replaced one keeps its permission bits.
    std::string temp;
    int fd;
    do {
        temp = temp_path_beside(name);
        fd = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && (errno == EINTR || errno == EEXIST));
    if (fd < 0) return os_failure(path, errno);
    Fd file(fd);

    auto fail = [&](int err) -> Status {
        file.close();
        (void)::unlinkat(dir.get(), temp.c_str(), 0);
        return err < 0 ? error(std::string(kWriteStalled)) : os_failure(path, err);
    };
    if (replacing && ::fchmod(file.get(), existing.st_mode & 07777) != 0) return fail(errno);
    if (int err = write_all(file.get(), contents.data(), contents.size()); err != 0) return fail(err);
    if (::fsync(file.get()) != 0) return fail(errno);
    if (file.close() != 0) return fail(errno);
    if (::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0) return fail(errno);
    // The new entry is durable once the folder is; a file system that refuses this has the data safe already.
    (void)::fsync(dir.get());
    return {};
}

}  // namespace brackwin::files
