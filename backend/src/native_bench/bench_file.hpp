// The bench's own data files. The bench deletes only files it made: a file it
// creates carries its mark in the SQLite header (the application id), written
// before anything else, so even a file left by a killed run is known again. An
// old file without the mark is refused, never deleted; a deleted file takes its
// -wal, -shm and -journal companions with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "db/connection.hpp"

namespace brackwin::native_bench {

// "vnb1" as a big-endian 32-bit number: the application id of a bench file.
inline constexpr int32_t kBenchFileMark = 0x766e6231;

// Whether the file at `path` is an SQLite file carrying the bench's mark.
bool is_bench_file(const std::string& path);

// Before a run: a missing file is fine; an existing one stays when `keep`, is
// deleted when it carries the mark, and is refused otherwise.
Status clear_old_bench_file(const std::string& path, bool keep);

// Deletes a bench file and its companions; failures are ignored.
void remove_bench_file(const std::string& path);

// Opens (creating and marking when missing) the bench file, switches it to WAL
// and, while its user_version is 0, sets the page size and writes the schema.
Result<std::unique_ptr<db::Connection>> open_bench_file(const std::string& path, std::optional<int64_t> page_size);

}  // namespace brackwin::native_bench
