#include "commands/staged_import_ops.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "base/large_pages.hpp"
#include "base/text.hpp"
#include "base/workers.hpp"
#include "fast_import/chunk_gather.hpp"
#include "fast_import/qif_text.hpp"

namespace brackwin::commands {

using fast_import::StagedImport;

namespace {

std::string os_failure(const std::string& path, int err) {
    return "Could not read " + text::display_form(path) + ": " + std::strerror(err) + " (os error " +
           std::to_string(err) + ")";
}

// The largest file read whole: the reader and staging hold several times its
// size, so a file beyond a quarter of the machine's memory is refused up front.
uint64_t largest_readable_file() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return uint64_t{1} << 32;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) / 4;
}

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

// Below this one thread faults in the file's memory faster than several start.
constexpr uint64_t kParallelFaultBytes = uint64_t{1} << 22;

}  // namespace

Result<std::string> read_qif_file(const std::string& path) {
    if (path.find('\0') != std::string::npos) return error("file name contained an unexpected NUL byte");
    // Non-blocking, so a named pipe with no writer cannot stall the open.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return error(os_failure(path, errno));
    FileCloser closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) return error(os_failure(path, errno));
    if (!S_ISREG(st.st_mode))
        return error(text::display_form(path) + " is not a regular file, so it cannot be imported.");
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > largest_readable_file() || size > std::string().max_size())
        return error(text::display_form(path) + " is too large to import on this computer (" + std::to_string(size) +
                     " bytes).");
    std::string bytes;
    try {
        bytes.reserve(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return error(text::display_form(path) + " is too large to import on this computer (" + std::to_string(size) +
                     " bytes).");
    }
    advise_large_pages(bytes.data(), bytes.capacity());
    // The one reading thread would otherwise fault in (and the kernel zero)
    // every page of a large file's memory on its own.
    if (const unsigned workers = worker_count(available_parallelism()); workers > 1 && size >= kParallelFaultBytes) {
        const size_t share = (bytes.capacity() + workers - 1) / workers;
        run_scoped_threads(workers, [&](size_t w) {
            const size_t from = std::min(bytes.capacity(), w * share);
            fast_import::populate_pages(bytes.data() + from, std::min(bytes.capacity() - from, share));
        });
    }
    // Appended from a small buffer rather than read into a resized string, which
    // would first write zeros over the whole of that fresh memory. The file may
    // shrink while it is read; it is taken as far as it goes.
    std::vector<char> buffer(size_t{1} << 16);
    while (bytes.size() < size) {
        ssize_t n = ::read(fd, buffer.data(), std::min<uint64_t>(buffer.size(), size - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return error(os_failure(path, errno));
        if (n == 0) break;
        bytes.append(buffer.data(), static_cast<size_t>(n));
    }
    return fast_import::qif_text_from_bytes(std::move(bytes));
}

std::string batch_id_for(uint64_t ns) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string digits;
    while (ns > 0) {
        digits.push_back(kDigits[static_cast<int>(ns % 36)]);
        ns /= 36;
    }
    return "f" + std::string(digits.rbegin(), digits.rend());
}

std::string new_import_batch_id() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return batch_id_for(ns > 0 ? static_cast<uint64_t>(ns) : 0);
}

std::string civil_date(int64_t secs) {
    if (secs < 0) secs = 0;
    int64_t z = secs / 86400 + 719468;
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                  static_cast<long long>(d));
    return buf;
}

std::string import_today() {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return civil_date(secs.count());
}

namespace {

template <typename T>
nlohmann::ordered_json opt(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json opt(const fast_import::RowText& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

bool takes_part(const fast_import::StagedRow& row, const std::optional<std::string>& status) {
    return !status || fast_import::row_status_text(row.status) == *status;
}

}  // namespace

nlohmann::ordered_json staged_preview_page(const StagedImport& staged, uint64_t offset, uint64_t limit,
                                           const std::optional<std::string>& status) {
    const uint64_t take = std::min<uint64_t>(limit, kMaxPreviewRows);
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    uint64_t seen = 0;
    for (size_t i = 0; i < staged.rows.size() && out.size() < take; ++i) {
        const auto& row = staged.rows[i];
        if (!takes_part(row, status)) continue;
        if (seen++ < offset) continue;
        nlohmann::ordered_json r;
        r["seq"] = i + 1;
        r["account"] = row.account < staged.accounts.size() ? staged.accounts[row.account].name : std::string();
        r["date"] = row.date.view();
        r["payee"] = opt(row.payee);
        r["memo"] = opt(row.memo);
        r["amount"] = row.amount;
        r["category"] = opt(row.category);
        r["transfer"] = opt(row.transfer);
        r["split_count"] = row.splits.size();
        r["status"] = fast_import::row_status_text(row.status);
        r["include"] = row.include;
        r["note"] = opt(row.note);
        out.push_back(std::move(r));
    }
    return out;
}

uint64_t set_staged_include(StagedImport& staged, const std::vector<int64_t>& seqs,
                            const std::optional<std::string>& status, bool include) {
    if (status)
        for (auto& row : staged.rows)
            if (fast_import::row_status_text(row.status) == *status) row.include = include;
    for (int64_t s : seqs)
        if (s >= 1 && static_cast<uint64_t>(s) <= staged.rows.size()) staged.rows[static_cast<size_t>(s - 1)].include = include;
    uint64_t count = 0;
    for (const auto& row : staged.rows) count += row.include ? 1 : 0;
    return count;
}

fast_import::ProgressSink progress_sink(Runtime& runtime, std::string event) {
    return [&runtime, event = std::move(event)](std::string_view stage, double fraction) {
        nlohmann::json payload = {{"stage", std::string(stage)}, {"frac", fraction}};
        runtime.emit(event, payload.dump());
    };
}

void spawn_stage_drop(std::unique_ptr<StagedImport> staged) {
    try {
        std::thread t([s = std::move(staged)]() mutable {
            pthread_setname_np(pthread_self(), "drop-stage");
            s.reset();
        });
        t.detach();
    } catch (const std::system_error&) {
        // The lambda that owned the import was never started; it is gone with it.
    }
}

}  // namespace brackwin::commands
