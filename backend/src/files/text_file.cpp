#include "files/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "files/atomic_write.hpp"
#include "base/text.hpp"
#include "files/backups.hpp"
#include "files/data_file.hpp"
#include "files/real_path.hpp"

namespace brackwin::files {

namespace {

Error os_failure(const std::string& path, int err) {
    return error("Could not write " + text::display_form(path) + ": " + os_error_text(err) + " (os error " +
                 std::to_string(err) + ")");
}

std::string backups_refusal(const std::string& data_path) {
    return "That file is in the backups folder of " + text::display_form(data_path) +
           ", where an export must not go. Choose another folder.";
}

std::string kept_refusal(const std::string& path) {
    return "Brackwin keeps its own file at " + text::display_form(path) +
           ", and an export must not replace it. Choose another name.";
}

bool is_within(const std::string& real_target, const std::string& folder) {
    const std::string real_folder = real_path(folder);
    return real_target == real_folder || real_target.starts_with(real_folder + "/");
}

std::string data_file_refusal(const std::string& data_path) {
    return "That file belongs to the open data file " + text::display_form(data_path) +
           ", and an export must not replace it. Choose another name.";
}

// A link is written through, as opening it would, instead of being replaced by a file.
std::string resolve_link(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return path;
    return resolved;
}

}  // namespace

std::string refuse_data_file_target(const std::string& target, std::initializer_list<std::string> data_paths) {
    const std::string real_target = real_path(target);
    for (const std::string& data : data_paths) {
        if (data.empty()) continue;
        const std::string real_data = real_path(data);
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            if (real_target == real_data + suffix) return data_file_refusal(data);
        }
        if (real_target == lock_path_for(data)) return data_file_refusal(data);
        if (is_within(real_target, backups_folder(data)) || is_within(real_target, earlier_backups_folder(data)))
            return backups_refusal(data);
    }
    return {};
}

Status write_text_file(const std::string& path, std::string_view contents, std::initializer_list<std::string> data_paths,
                       std::initializer_list<std::string> kept_places) {
    if (path.find('\0') != std::string::npos) return error("file name contained an unexpected NUL byte");
    if (path.empty() || path.front() != '/')
        return error("\"" + text::display_form(path) + "\" is not a full path. Choose where to save the file again.");
    if (auto refusal = refuse_data_file_target(path, data_paths); !refusal.empty()) return error(refusal);
    const std::string real_target = real_path(path);
    for (const std::string& place : kept_places)
        if (!place.empty() && is_within(real_target, place)) return error(kept_refusal(place));
    const std::string target = resolve_link(path);
    struct stat existing;
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    // Replacing a pipe or a device by a file would break whatever uses it.
    if (replacing && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode))
        return error(text::display_form(path) + " is not a regular file, so an export cannot replace it. "
                                                "Choose another name.");

    // A new file gets 0666 less the umask; a replaced one keeps its permission bits.
    std::string temp;
    int fd;
    do {
        temp = temp_path_beside(target);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && (errno == EINTR || errno == EEXIST));
    if (fd < 0) return os_failure(path, errno);

    auto fail = [&](int err) -> Status {
        if (fd >= 0) ::close(fd);
        (void)::unlink(temp.c_str());
        return err < 0 ? error(std::string(kWriteStalled)) : os_failure(path, err);
    };
    if (replacing && ::fchmod(fd, existing.st_mode & 07777) != 0) return fail(errno);
    if (int err = write_all(fd, contents.data(), contents.size()); err != 0) return fail(err);
    if (::fsync(fd) != 0) return fail(errno);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
    return {};
}

}  // namespace brackwin::files
