// A staged QIF import: the file's rows after staging against the open data file
// (accounts matched, rules applied, fingerprints given, every row classified),
// held in StageState between staging and commit. Also the staging summary the
// page is answered with, and the progress sink staging reports through.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fast_import/qif_records.hpp"

namespace brackwin::fast_import {

// Receives (stage label, fraction); called only from the staging thread.
using ProgressSink = std::function<void(std::string_view stage, double fraction)>;

// One account of the file as it will be committed.
struct StageAccount {
    std::optional<int64_t> existing_id;  // the account it lands in; absent for a new account
    std::string name;                    // the existing account's stored name when one matched
    std::string ty;                      // the file's type, else "checking"
    uint32_t idx = 0;                    // index in the file's account list, as StagedRow::account
    uint64_t rows = 0;

    bool operator==(const StageAccount&) const = default;
};

// One existing transaction that a staged row may repeat.
struct DuplicateCandidate {
    int64_t id = 0;
    std::string date;  // as stored
    int64_t amount = 0;
    std::optional<std::string> import_fp;
    std::optional<std::string> payee;
    // date_day_number(date); a stored date it cannot read leaves the candidate
    // to the fingerprint test alone.
    std::optional<int64_t> day;

    bool operator==(const DuplicateCandidate&) const = default;
};

struct ImportStageSummary {
    uint64_t total = 0;
    uint64_t new_ = 0;
    uint64_t duplicate = 0;
    uint64_t possible = 0;
    uint64_t counterpart = 0;
    std::vector<StageAccount> accounts;
    std::vector<std::string> warnings;  // the reader's first warnings (kMaxWarnings)
    uint64_t warning_count = 0;         // all of them
    std::string date_order = "MDY";     // the order the dates were read in
    uint64_t unsupported = 0;
    uint64_t investment_records = 0;  // investment register records among `unsupported`
    uint64_t rules_applied = 0;
    double parse_ms = 0;
    double stage_ms = 0;   // all of staging but the duplicate search
    double dedupe_ms = 0;  // candidate queries and duplicate tests
    // "accounts_rules", "fp_keys_parallel", "fingerprints", "rows", "classify"
    std::vector<std::pair<std::string, double>> parts;
};

struct StagedImport {
    std::vector<StageAccount> accounts;
    StagedRows rows;  // file order
    std::vector<QifCategory> categories;
    ImportStageSummary summary;
};

// Deep copies: the answer to the page is a copy, the staged import stays whole.
std::vector<StageAccount> clone_stage_accounts(const std::vector<StageAccount>& accounts);
ImportStageSummary clone_stage_summary(const ImportStageSummary& summary);

// The summary's JSON form: keys in the page's order, a non-finite number as null.
nlohmann::ordered_json stage_summary_json(const ImportStageSummary& summary);

}  // namespace brackwin::fast_import
