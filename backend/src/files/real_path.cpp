#include "files/real_path.hpp"

#include <sys/stat.h>

#include <climits>
#include <string_view>
#include <cstdlib>


namespace brackwin::files {

namespace {

bool canonical(const std::string& path, std::string& out) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return false;
    out = resolved;
    return true;
}

}  // namespace

std::string real_path(const std::string& path) {
    std::string out;
    if (path.empty() || canonical(path, out)) return path.empty() ? path : out;
    size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || !canonical(folder, out)) return path;
    return out == "/" ? "/" + name : out + "/" + name;
}

bool can_resolve(const std::string& path) {
    std::string out;
    return !path.empty() && canonical(path, out);
}

std::string lock_path_for(const std::string& data_path) { return real_path(data_path) + ".lock"; }

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_sqlite_side_name(const std::string& path) {
    for (std::string_view suffix : {"-journal", "-wal", "-shm"})
        if (path.ends_with(suffix)) return true;
    return false;
}

}  // namespace brackwin::files
