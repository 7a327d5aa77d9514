#include "files/backup_list.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include "base/text.hpp"
#include "base/workers.hpp"
#include "db/connection.hpp"
#include "files/backups.hpp"
#include "files/data_file.hpp"
#include "files/own_places.hpp"

namespace brackwin::files {

namespace {

std::string backup_date(std::string_view name) {
    auto strip_prefix = [&](std::string_view p) {
        while (!p.empty() && name.starts_with(p)) name.remove_prefix(p.size());
    };
    auto strip_suffix = [&](std::string_view s) {
        while (!s.empty() && name.ends_with(s)) name.remove_suffix(s.size());
    };
    strip_prefix("varnel-");
    strip_suffix(".sqlite3");
    strip_suffix(".varnel");
    return std::string(name);
}

bool listed_extension(std::string_view name) { return name.ends_with(".sqlite3") || name.ends_with(".varnel"); }

// Each check opens its own read-only connection, so the checks share nothing but
// the index of the next copy. The calling thread checks copies too, so the work
// is done even when no extra thread can be started.
void check_all(std::vector<BackupEntry>& entries, const std::vector<std::string>& paths, unsigned threads) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < entries.size();) {
            auto check = readonly_quick_check(paths[i]);
            entries[i].intact = check && *check == "ok";
        }
    };
    std::vector<std::thread> helpers;
    const size_t wanted = std::min<size_t>(threads, entries.size());
    try {
        while (helpers.size() + 1 < wanted) helpers.emplace_back(work);
    } catch (const std::system_error&) {
    }
    work();
    for (auto& t : helpers) t.join();
}

}  // namespace

Result<std::string> readonly_quick_check(const std::string& path) {
    TRY_SET(conn, db::Connection::open(path, SQLITE_OPEN_READONLY));
    return quick_check(*conn);
}

unsigned default_check_threads() { return worker_count(available_parallelism()); }

namespace {

// The copies in one folder; a folder that is not there lists nothing.
Status list_folder(const std::string& folder, std::vector<BackupEntry>& entries, std::vector<std::string>& paths) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};

    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return error(os_error_text(errno));
    for (;;) {
        errno = 0;
        dirent* item = ::readdir(dir);
        if (!item) {
            int err = errno;
            ::closedir(dir);
            if (err != 0) return error(os_error_text(err));
            break;
        }
        std::string_view raw_name = item->d_name;
        if (raw_name == "." || raw_name == "..") continue;
        const std::string path = folder + "/" + std::string(raw_name);
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!listed_extension(raw_name)) continue;
        if (::lstat(path.c_str(), &st) != 0) {
            int err = errno;
            ::closedir(dir);
            return error(os_error_text(err));
        }
        BackupEntry entry;
        entry.path = text::display_form(path);
        entry.name = text::display_form(raw_name);
        entry.date = backup_date(entry.name);
        entry.size = static_cast<uint64_t>(st.st_size);
        entries.push_back(std::move(entry));
        paths.push_back(path);
    }
    return {};
}

}  // namespace

Result<std::vector<BackupEntry>> list_backups(const std::string& data_path, unsigned check_threads) {
    std::vector<BackupEntry> entries;
    std::vector<std::string> paths;
    // Another data file's copies are not offered as this one's: its folder is listed only when it is its own.
    TRY_SET(folder, own_backups_folder(data_path));
    TRY(list_folder(folder, entries, paths));
    if (const std::string earlier = earlier_backups_folder(data_path);
        earlier != folder && is_own_earlier_backups_folder(data_path))
        TRY(list_folder(earlier, entries, paths));
    check_all(entries, paths, check_threads);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const BackupEntry& a, const BackupEntry& b) { return a.date > b.date; });
    return entries;
}

std::string backup_entries_json(const std::vector<BackupEntry>& entries) {
    std::string out = "[";
    for (size_t i = 0; i < entries.size(); ++i) {
        const BackupEntry& e = entries[i];
        if (i) out.push_back(',');
        out += "{\"path\":";
        text::append_json_string(out, e.path);
        out += ",\"name\":";
        text::append_json_string(out, e.name);
        out += ",\"date\":";
        text::append_json_string(out, e.date);
        out += ",\"size\":" + std::to_string(e.size);
        out += e.intact ? ",\"integrity\":\"ok\"}" : ",\"integrity\":\"corrupt\"}";
    }
    out.push_back(']');
    return out;
}

}  // namespace brackwin::files
