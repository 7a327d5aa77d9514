#include "files/shown_path.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "base/text.hpp"
#include "files/real_path.hpp"

namespace brackwin::files {

namespace {

std::string found_in_folder_of(const std::string& shown, const std::string& data_path) {
    const size_t slash = data_path.rfind('/'), shown_slash = shown.rfind('/');
    if (slash == std::string::npos || shown_slash == std::string::npos) return shown;
    const std::string folder = data_path.substr(0, slash);
    if (text::display_form(folder) != shown.substr(0, shown_slash)) return shown;
    const std::string name = shown.substr(shown_slash + 1);
    std::string found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (text::display_form(entry) != name) continue;
        if (!found.empty()) return shown;  // two names that show alike: neither is guessed
        found = folder + "/" + entry;
    }
    return found.empty() ? shown : found;
}

}  // namespace

std::string path_from_shown(const std::string& shown, const std::string& data_path) {
    struct stat st;
    if (shown.find("\xEF\xBF\xBD") == std::string::npos || ::lstat(shown.c_str(), &st) == 0) return shown;
    // The messages name the data file by the path it was opened by, its side files by the folder it is really in.
    if (std::string found = found_in_folder_of(shown, data_path); found != shown) return found;
    return found_in_folder_of(shown, real_path(data_path));
}

std::string moved_with_data_file(const std::string& path, const std::string& data_path) {
    struct stat st;
    const size_t slash = path.rfind('/'), data_slash = data_path.rfind('/');
    if (::lstat(path.c_str(), &st) == 0 || slash == std::string::npos || data_slash == std::string::npos) return path;
    // Only a file named after the data file: the one moved along with it.
    const std::string name = path.substr(slash + 1);
    if (!name.starts_with(data_path.substr(data_slash + 1))) return path;
    const std::string beside = data_path.substr(0, data_slash + 1) + name;
    return ::lstat(beside.c_str(), &st) == 0 ? beside : path;
}

}  // namespace brackwin::files
