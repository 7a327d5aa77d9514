// Import fingerprints of staged rows: the same 32-bit FNV-1a value over UTF-16
// code units that the page gives a row, so a file imported through the page
// and one staged here recognise each other's rows. Computed on worker threads
// for files of millions of rows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fast_import/qif_records.hpp"

namespace brackwin::fast_import {

inline constexpr uint32_t kFnvOffset = 2166136261u;
inline constexpr uint32_t kFnvPrime = 16777619u;

// Continues an FNV-1a state over the UTF-16 code units of a UTF-8 text.
uint32_t fnv1a_utf16(uint32_t state, std::string_view utf8);
// The value as 8 lower-case hexadecimal digits.
std::string fingerprint_hex(uint32_t value);

// The payee as it enters the key: each character lower-cased on its own, then
// only a-z and 0-9 kept.
void fold_key_text(std::string& out, std::string_view text);
// Appends the row's key text; `account_lower` is its account's lower-cased name.
void fingerprint_key_text(std::string& out, std::string_view account_lower, const StagedRow& row);

// One row's fingerprint under an account's lower-cased name, `occurrence`
// being how many rows with the same key came before it.
std::string row_fingerprint(std::string_view account_lower, const StagedRow& row, uint32_t occurrence);

// Milliseconds of the three timed parts.
struct FingerprintTimings {
    double keys_ms = 0;
    double fingerprints_ms = 0;
    double rows_ms = 0;
};

// Sets every row's `fingerprint` and `opening`. `account_names` are the staged
// account names indexed by the rows' `account`; they are lower-cased here.
// `parallelism` is the CPU count to plan for (at most 8 workers are used).
// Occurrence numbers count equal keys across the whole file, which differs
// from the page's per-account count only when two accounts share a
// lower-cased name.
FingerprintTimings assign_import_fingerprints(std::span<StagedRow> rows,
                                              const std::vector<std::string>& account_names, unsigned parallelism);

}  // namespace brackwin::fast_import
