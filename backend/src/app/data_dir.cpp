#include "app/data_dir.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace brackwin::app {

namespace fs = std::filesystem;

namespace {

bool is_regular_following_links(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool status_readable(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 || ::stat(p.c_str(), &st) == 0;
}

bool create_dirs(const fs::path& p) {
    std::error_code ec;
    fs::create_directories(p, ec);
    return !ec && fs::is_directory(p, ec);
}

// Copies one non-folder item without following a link at `source`.
Status copy_item(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(source, ec))) {
        fs::remove(target, ec);
        fs::copy_symlink(source, target, ec);
    } else {
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    }
    if (ec) return error(ec.message());
    return {};
}

bool is_real_dir(const fs::path& p) {
    std::error_code ec;
    auto st = fs::symlink_status(p, ec);
    return !ec && fs::is_directory(st);
}

}  // namespace

std::optional<fs::path> resolve_data_dir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return fs::path(xdg) / kAppIdentifier;
    const char* home = std::getenv("HOME");
    std::string home_dir = home && home[0] ? home : "";
    if (home_dir.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0]) home_dir = pw->pw_dir;
    }
    if (home_dir.empty()) return std::nullopt;
    return fs::path(home_dir) / ".local" / "share" / kAppIdentifier;
}

bool data_dir_has_data(const fs::path& folder) {
    if (is_regular_following_links(folder / "varnel.sqlite3")) return true;
    if (is_regular_following_links(folder / "recent.json")) return true;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return false;
    return it != fs::directory_iterator();
}

Status copy_dir_recursive(const fs::path& source, const fs::path& target) {
    if (!create_dirs(target)) return error("cannot create " + target.string());
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    if (ec) return error(ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return error(ec.message());
        const fs::path item = it->path();
        if (is_real_dir(item)) {
            TRY(copy_dir_recursive(item, target / item.filename()));
        } else {
            TRY(copy_item(item, target / item.filename()));
        }
    }
    if (ec) return error(ec.message());
    return {};
}

fs::path migrate_legacy_data_dir(const fs::path& folder, std::string_view legacy_name) {
    if (!folder.has_parent_path() || folder.parent_path() == folder) return folder;
    const fs::path legacy = folder.parent_path() / legacy_name;
    if (data_dir_has_data(folder) || !data_dir_has_data(legacy)) return folder;
    if (!create_dirs(folder)) return legacy;

    std::error_code ec;
    fs::directory_iterator it(legacy, ec);
    if (ec) return legacy;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return legacy;
        const fs::path item = it->path();
        const fs::path target = folder / item.filename();
        if (status_readable(target)) continue;
        std::error_code rename_ec;
        fs::rename(item, target, rename_ec);
        if (!rename_ec) continue;
        if (is_real_dir(item)) {
            if (!copy_dir_recursive(item, target)) return legacy;
            std::error_code rm;
            fs::remove_all(item, rm);  // does not follow links inside the tree
            if (rm) return legacy;
        } else {
            if (!copy_item(item, target)) return legacy;
            std::error_code rm;
            fs::remove(item, rm);
            if (rm) return legacy;
        }
    }
    if (ec) return legacy;
    std::error_code ignored;
    fs::remove(legacy, ignored);  // only succeeds when empty
    return folder;
}

fs::path choose_data_dir(const fs::path& data_dir) {
    if (!data_dir.has_parent_path() || data_dir_has_data(data_dir)) return data_dir;
    const auto parent = data_dir.parent_path();
    std::string_view legacy = data_dir_has_data(parent / kLegacyDunmoria) ? kLegacyDunmoria : kLegacyVarnel;
    return migrate_legacy_data_dir(data_dir, legacy);
}

}  // namespace brackwin::app
