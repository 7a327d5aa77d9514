// Staging a QIF text against a temporary data file, and the small QIF
// builders the staging and classification suites share.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fast_import/qif_reader.hpp"
#include "fast_import/staging.hpp"
#include "temp_data_file.hpp"

namespace brackwin::testing {

using Progress = std::vector<std::pair<std::string, double>>;

inline Result<fast_import::StagedImport> try_stage(TempDataFile& file, std::string_view qif, unsigned workers = 1,
                                                  Progress* progress = nullptr) {
    fast_import::ProgressSink sink;
    if (progress) sink = [progress](std::string_view stage, double f) { progress->emplace_back(stage, f); };
    auto parsed = fast_import::parse_qif_text(qif, fast_import::DateOrder::MDY, 1);
    return fast_import::stage_import(file.conn(), std::move(parsed), sink, 1.5, workers);
}

inline fast_import::StagedImport stage(TempDataFile& file, std::string_view qif, unsigned workers = 1,
                                       Progress* progress = nullptr) {
    auto staged = try_stage(file, qif, workers, progress);
    if (!staged) ADD_FAILURE() << staged.error();
    return staged ? std::move(staged).value() : fast_import::StagedImport{};
}

// A register section of one account.
inline std::string account(std::string_view name, std::string_view records, std::string_view type = "Bank") {
    return "!Account\nN" + std::string(name) + "\nT" + std::string(type) + "\n^\n!Type:" + std::string(type) + "\n" +
           std::string(records);
}

inline std::string rec(std::string_view date, std::string_view amount, std::string_view more = "") {
    return "D" + std::string(date) + "\nT" + std::string(amount) + "\n" + std::string(more) + "^\n";
}

inline std::vector<std::string> statuses(const fast_import::StagedImport& s) {
    std::vector<std::string> out;
    for (const auto& row : s.rows) out.emplace_back(fast_import::row_status_text(row.status));
    return out;
}

}  // namespace brackwin::testing
