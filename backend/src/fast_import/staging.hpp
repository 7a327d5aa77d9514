// Staging: a parsed QIF file prepared against the open data file before
// anything is written. Accounts are matched, the user's import rules applied,
// fingerprints given and every row classified. Staging only reads the data file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/connection.hpp"
#include "fast_import/qif_records.hpp"
#include "fast_import/staged_import.hpp"

namespace brackwin::fast_import {

// One row of the data file's `rules` table as staging uses it.
struct ImportRule {
    std::string match;                    // "equals" and "starts"; anything else means "contains"
    std::string pattern;                  // normalised as payees are
    // Shared with the rows the rule changes, not copied into each.
    RowText rename;    // a new payee
    RowText category;  // "Parent:Child" path
    std::vector<RowText> tags;
};

// Unicode lower case, then the white-space-separated words joined by one blank
// (white space as JavaScript's \s: White_Space and U+FEFF).
std::string normalize_match_text(std::string_view text);

// Whether the rule matches a payee already passed through normalize_match_text.
bool rule_matches(const ImportRule& rule, std::string_view normalized_payee);

// Stages `parsed` against the data file of `conn`, which the caller holds for
// the whole call. Fingerprints run on min(parallelism, 8) workers; everything
// else, the progress reports included, on the calling thread. On failure the
// answer is SQLite's text or the text of a column of the wrong type.
Result<StagedImport> stage_import(db::Connection& conn, ParsedQif parsed, const ProgressSink& progress,
                                  double parse_ms, unsigned parallelism);

}  // namespace brackwin::fast_import
