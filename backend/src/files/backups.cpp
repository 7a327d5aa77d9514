#include "files/backups.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/text.hpp"
#include "files/atomic_write.hpp"
#include "files/backup_list.hpp"
#include "files/data_file.hpp"
#include "files/real_path.hpp"
#include "files/recent_list.hpp"

namespace brackwin::files {

namespace {

constexpr std::string_view kPrefix = "varnel-";
constexpr std::string_view kDailySuffix = ".sqlite3";
constexpr std::string_view kPreImportSuffix = "-before-import.sqlite3";
constexpr size_t kDailyNameLength = 25;
constexpr int64_t kSecondsPerDay = 86400;

struct CivilDate {
    int64_t year;
    unsigned month, day;
};

// Proleptic Gregorian date of a day count since 1970-01-01 (days >= 0).
CivilDate civil_from_days(int64_t days) {
    days += 719468;
    const int64_t era = days / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return CivilDate{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

constexpr size_t kDateLength = 10;
// "-HHMMSS" and the pre-import suffix after a stamped copy's date.
constexpr size_t kStampedRestLength = 7 + kPreImportSuffix.size();

unsigned digits_value(std::string_view digits) {
    unsigned value = 0;
    for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
    return value;
}

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "YYYY-MM-DD" naming a day of the proleptic Gregorian calendar.
bool is_calendar_date(std::string_view date) {
    if (date.size() != kDateLength || date[4] != '-' || date[7] != '-') return false;
    if (!all_digits(date.substr(0, 4)) || !all_digits(date.substr(5, 2)) || !all_digits(date.substr(8, 2)))
        return false;
    const unsigned year = digits_value(date.substr(0, 4));
    const unsigned month = digits_value(date.substr(5, 2));
    const unsigned day = digits_value(date.substr(8, 2));
    if (year == 0 || month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// "HHMMSS" naming a second of a day.
bool is_time_of_day(std::string_view time) {
    return time.size() == 6 && all_digits(time) && digits_value(time.substr(0, 2)) < 24 &&
           digits_value(time.substr(2, 2)) < 60 && digits_value(time.substr(4, 2)) < 60;
}

// Whether a name is a copy's name as the program makes it, for a day that has
// come: the date a real one not after `today`, and a pre-import copy's time a
// real one. Pruning deletes nothing else, so a file that only looks like a copy
// is never deleted, and one named for a day to come never pushes the real
// copies out.
bool is_copy_made_by(std::string_view name, std::string_view today) {
    if (!name.starts_with(kPrefix)) return false;
    name.remove_prefix(kPrefix.size());
    const std::string_view date = name.substr(0, std::min(name.size(), kDateLength));
    if (!is_calendar_date(date) || date > today.substr(0, kDateLength)) return false;
    const std::string_view rest = name.substr(kDateLength);
    if (rest == kDailySuffix) return true;
    return rest.size() == kStampedRestLength && rest.front() == '-' && is_time_of_day(rest.substr(1, 6)) &&
           rest.substr(7) == kPreImportSuffix;
}

Status create_folder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return error("Could not create the backups folder " + text::display_form(folder) + ": " +
                     os_error_text(ec.value()));
    return {};
}

// Copies cut short by a crash stay behind under their temporary names, each as
// large as the data file, and so may a mark. Backups of a folder are made only by
// the holder of the data file's lock, one at a time, so any such file found here is stale.
void remove_stale_copies(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = ::readdir(dir)) {
        // SQLite's journal of a copy cut short is named after the copy.
        std::string_view name = entry->d_name;
        if (name.ends_with("-journal")) name.remove_suffix(std::string_view("-journal").size());
        if (is_temp_name(name, kPrefix) || is_temp_name(name, kOwnerMarkName))
            (void)::unlink((folder + "/" + entry->d_name).c_str());
    }
    ::closedir(dir);
}

// The copy under `target` unless it exists; the folder is made first when missing.
Status copy_unless_present(db::Connection& conn, const std::string& folder, const std::string& target) {
    TRY(create_folder(folder));
    remove_stale_copies(folder);
    if (path_exists(target)) return {};
    return vacuum_into_new_file(conn, target);
}

// A day's copy that no longer passes the check would be listed as corrupt and,
// being there, never made again: it goes, and the copy is made anew.
void remove_if_damaged(const std::string& target) {
    if (!path_exists(target)) return;
    auto check = is_regular_file(target) ? readonly_quick_check(target) : Result<std::string>(error("not a file"));
    if (!check || *check != "ok") (void)::unlink(target.c_str());
}

// The mark's first line says what the file is to whoever opens it; the two paths
// follow, each ended by a zero byte, the one byte no path holds, so a path with
// spaces, line breaks or bytes that are not UTF-8 is kept exactly.
constexpr std::string_view kOwnerMarkHeading = "Brackwin keeps the backups of this data file here:\n";

std::string owner_mark_text(const BackupsOwner& owner) {
    std::string text(kOwnerMarkHeading);
    text += owner.real_path;
    text.push_back('\0');
    text += owner.opened_as;
    text.push_back('\0');
    return text;
}

}  // namespace

std::optional<BackupsOwner> read_owner_mark(const std::string& folder) {
    const std::string path = folder + "/" + std::string(kOwnerMarkName);
    if (!is_regular_file(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    // A mark is two paths long; anything far longer is not one the program wrote.
    constexpr size_t kLongest = 2 * 4096 + kOwnerMarkHeading.size() + 2;
    std::string text;
    text.resize(kLongest + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kLongest || !text.starts_with(kOwnerMarkHeading)) return std::nullopt;
    std::string_view rest = std::string_view(text).substr(kOwnerMarkHeading.size());
    const size_t first = rest.find('\0');
    if (first == std::string_view::npos || first == 0) return std::nullopt;
    const size_t second = rest.find('\0', first + 1);
    if (second != rest.size() - 1 || second == first + 1) return std::nullopt;
    return BackupsOwner{std::string(rest.substr(0, first)), std::string(rest.substr(first + 1, second - first - 1))};
}

Status write_owner_mark(const std::string& folder, const BackupsOwner& owner) {
    TRY(create_folder(folder));
    if (auto mark = read_owner_mark(folder); mark && mark->real_path == owner.real_path &&
                                             mark->opened_as == owner.opened_as)
        return {};
    const std::string target = folder + "/" + std::string(kOwnerMarkName);
    const std::string temp = temp_path_beside(target);
    const std::string text = owner_mark_text(owner);
    const auto failed = [&](int err) -> Status {
        (void)::unlink(temp.c_str());
        return error("Could not mark the backups folder " + text::display_form(folder) + " as the data file's: " +
                     os_error_text(err));
    };
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return failed(errno);
    const int written = write_all(fd, text.data(), text.size());
    ::close(fd);
    if (written != 0) return failed(written < 0 ? EIO : written);
    if (auto synced = sync_file(temp); !synced) return failed(EIO);
    if (::rename(temp.c_str(), target.c_str()) != 0) return failed(errno);
    return {};
}

std::string backups_folder(const std::string& data_path) { return data_path + ".backups"; }

std::string earlier_backups_folder(const std::string& data_path) { return replace_extension(data_path, "backups"); }

std::string utc_date(int64_t unix_seconds) {
    const CivilDate d = civil_from_days(std::max<int64_t>(unix_seconds, 0) / kSecondsPerDay);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(d.year), d.month, d.day);
    return buf;
}

std::string utc_stamp(int64_t unix_seconds) {
    const int64_t s = std::max<int64_t>(unix_seconds, 0) % kSecondsPerDay;
    char buf[16];
    std::snprintf(buf, sizeof buf, "-%02d%02d%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                  static_cast<int>(s % 60));
    return utc_date(unix_seconds) + buf;
}

int64_t unix_seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string today_utc_date() { return utc_date(unix_seconds_now()); }

bool is_daily_backup_name(std::string_view name) {
    const std::string shown = text::display_form(name);
    return shown.size() == kDailyNameLength && shown.starts_with(kPrefix) && shown.ends_with(kDailySuffix);
}

bool is_pre_import_backup_name(std::string_view name) {
    // "varnel" + "-before-import.sqlite3" passes: the two ends may share their hyphen.
    const std::string shown = text::display_form(name);
    return shown.size() >= kPreImportSuffix.size() && shown.starts_with(kPrefix) &&
           shown.ends_with(kPreImportSuffix);
}

Status prune_backups(const std::string& folder, BackupNameTest test, size_t keep, std::string_view today) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return error(os_error_text(errno));
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (test(name) && is_copy_made_by(name, today)) names.emplace_back(name);
    }
    ::closedir(dir);

    // Byte order of the names is date order for these names, oldest first.
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i + keep < names.size(); ++i) (void)::unlink((folder + "/" + names[i]).c_str());
    return {};
}

Status make_daily_backup(db::Connection& conn, const std::string& folder, const std::string& date) {
    const std::string target = folder + "/" + std::string(kPrefix) + date + std::string(kDailySuffix);
    remove_if_damaged(target);
    TRY(copy_unless_present(conn, folder, target));
    return prune_backups(folder, is_daily_backup_name, kDailyBackupsKept, date);
}

Result<std::string> make_pre_import_backup(db::Connection& conn, const std::string& folder,
                                           const std::string& stamp) {
    const std::string target = folder + "/" + std::string(kPrefix) + stamp + std::string(kPreImportSuffix);
    TRY(copy_unless_present(conn, folder, target));
    TRY(prune_backups(folder, is_pre_import_backup_name, kPreImportBackupsKept, stamp));
    return target;
}

}  // namespace brackwin::files
