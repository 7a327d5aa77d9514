// The pieces of the staged-import commands that are not argument handling:
// reading a QIF file whatever its encoding, batch ids and the import date,
// preview pages, include flags, the progress event and the background free.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "commands/call.hpp"
#include "fast_import/staged_import.hpp"

namespace brackwin::commands {

inline constexpr const char* kNothingStaged = "Nothing is staged for import.";
inline constexpr size_t kMaxPreviewRows = 5000;

// The file's bytes as text (qif_text_from_bytes: UTF-8, a line that is not read as Windows-1252, no NUL bytes).
Result<std::string> read_qif_file(const std::string& path);
// "f" and the nanoseconds since the epoch in base 36.
std::string new_import_batch_id();
std::string batch_id_for(uint64_t nanoseconds);
// Today's UTC date, "YYYY-MM-DD".
std::string import_today();
std::string civil_date(int64_t unix_seconds);

nlohmann::ordered_json staged_preview_page(const fast_import::StagedImport& staged, uint64_t offset, uint64_t limit,
                                           const std::optional<std::string>& status);
uint64_t set_staged_include(fast_import::StagedImport& staged, const std::vector<int64_t>& seqs,
                            const std::optional<std::string>& status, bool include);

// Each report of the work becomes an event of that name to the page.
fast_import::ProgressSink progress_sink(Runtime& runtime, std::string event = "import-progress");
// Frees a committed import on a detached thread, so the answer does not wait.
void spawn_stage_drop(std::unique_ptr<fast_import::StagedImport> staged);

}  // namespace brackwin::commands
