#include "native_bench/bench_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "base/text.hpp"
#include "db/statement.hpp"
#include "schema/schema.hpp"

namespace brackwin::native_bench {

namespace {

constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};
constexpr size_t kApplicationIdOffset = 68;
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool is_bench_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::array<unsigned char, 100> header{};
    const size_t got = std::fread(header.data(), 1, header.size(), f);
    std::fclose(f);
    if (got < header.size()) return false;
    if (std::string_view(reinterpret_cast<const char*>(header.data()), kSqliteMagic.size()) != kSqliteMagic) return false;
    const uint32_t id = (uint32_t{header[kApplicationIdOffset]} << 24) | (uint32_t{header[kApplicationIdOffset + 1]} << 16) |
                        (uint32_t{header[kApplicationIdOffset + 2]} << 8) | uint32_t{header[kApplicationIdOffset + 3]};
    return id == static_cast<uint32_t>(kBenchFileMark);
}

Status clear_old_bench_file(const std::string& path, bool keep) {
    if (!exists(path) || keep) return {};
    if (!is_bench_file(path))
        return error(text::display_form(path) +
                     " exists and was not made by the native bench; it is left in place (name another VARNEL_DB)");
    remove_bench_file(path);
    return {};
}

void remove_bench_file(const std::string& path) {
    ::unlink(path.c_str());
    for (const char* suffix : kCompanions) ::unlink((path + suffix).c_str());
}

Result<std::unique_ptr<db::Connection>> open_bench_file(const std::string& path, std::optional<int64_t> page_size) {
    const bool created = !exists(path);
    // No URI names: the file the mark check looked at is the file SQLite opens.
    TRY_SET(conn, db::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX));
    sqlite3* raw = conn->raw();
    // Marked on the rollback journal, so the mark is in the file itself from its first write.
    if (created) TRY(db::exec(raw, "PRAGMA application_id = " + std::to_string(kBenchFileMark) + ";"));
    TRY(db::exec(raw, "PRAGMA foreign_keys=ON; PRAGMA busy_timeout=5000; PRAGMA journal_mode=WAL;"));
    TRY_SET(version, db::query_i64(raw, "PRAGMA user_version"));
    if (version == 0) {
        if (page_size)
            TRY(db::exec(raw, "PRAGMA journal_mode = DELETE; PRAGMA page_size = " + std::to_string(*page_size) +
                                  "; VACUUM; PRAGMA journal_mode = WAL;"));
        TRY(db::exec(raw, std::string(schema::kSchemaSql)));
    }
    return conn;
}

}  // namespace brackwin::native_bench
