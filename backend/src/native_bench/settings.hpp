// What the native bench reads from its environment: the row count, the data
// file, whether an old file is kept, the page size, the soak's operations and
// the QIF file. Every reading has a default, so a bad value never stops a run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brackwin::native_bench {

// An optional "+" and one or more ASCII digits that fit 64 bits; anything else is nothing.
std::optional<uint64_t> parse_env_unsigned(std::string_view text);
// The same with an optional "-" as well, fitting a signed 64-bit integer.
std::optional<int64_t> parse_env_signed(std::string_view text);

// An environment variable's value, or nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_env();

inline constexpr uint64_t kDefaultRows = 100000;
inline constexpr uint64_t kDefaultSoakOps = 2000;
inline constexpr int64_t kFallbackPageSize = 4096;

struct BenchSettings {
    uint64_t rows = kDefaultRows;         // VARNEL_BENCH_N
    std::string path;                     // VARNEL_DB, any bytes, else the temporary file
    bool keep = false;                    // VARNEL_BENCH_KEEP is exactly "1"
    std::optional<int64_t> page_size;     // VARNEL_PAGE_SIZE present: its value, or 4096
    uint64_t soak_ops = kDefaultSoakOps;  // VARNEL_UI_SOAK
    std::optional<std::string> qif;       // VARNEL_BENCH_QIF, valid UTF-8
};

// `pid` names the default file "varnel-native-bench-{pid}.sqlite3" in TMPDIR, else /tmp.
BenchSettings read_bench_settings(const EnvLookup& env, long pid);

// VARNEL_IMPORT_JOURNAL: only "wal" keeps the bench's commit on a WAL journal.
bool bench_switch_journal(const EnvLookup& env);

}  // namespace brackwin::native_bench
