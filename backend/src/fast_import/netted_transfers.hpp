// Transfers that one side of a file writes as several split lines and the
// other side as one row of their sum. The pairing of the classification
// matches a row with one split line; these it leaves alone, and each side
// would then be imported with its other side made up again, so the money
// would count twice.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fast_import/qif_records.hpp"
#include "fast_import/staged_import.hpp"

namespace brackwin::fast_import {

// A transfer the pairing left without its other side: a "new" row without
// splits, or one open transfer line of a "new" split row. Account names and
// dates are ids, equal when their texts (account names lower-cased) are.
struct LooseSide {
    static constexpr uint32_t kNoLine = UINT32_MAX;
    uint32_t row;
    uint32_t line;  // index into the row's splits, or kNoLine
    uint32_t own;
    uint32_t to;
    uint32_t date;
    int64_t amount;
};

// What one chunk of rows left, in file order; a row's lines stay together.
struct LooseTransfers {
    std::vector<LooseSide> plain;
    std::vector<LooseSide> lines;
};

// 1. The open lines of a split row to one account, when there are several of
//    them, pair with a loose row of that account on the same date whose
//    amount is the negation of their sum: the row becomes their other side,
//    as it would of one line. Split rows in file order, their target accounts
//    in order of first appearance, take the earliest such row.
// 2. What cannot be paired either way gets a note where the money may count
//    twice: a split row whose lines to an account of the file found no row,
//    a row of that account on that date, and split rows of two accounts of
//    the file that send open lines to each other on one date.
// `file_accounts` holds the ids of the staged accounts that have rows; `loose`
// the chunks in file order.
// Answers the number of rows that became another side.
uint64_t pair_netted_transfers(std::span<StagedRow> rows, const std::vector<StageAccount>& accounts,
                               const std::vector<uint32_t>& file_accounts, const std::vector<LooseTransfers>& loose);

// The note of a transfer left without its other side in an account of the file.
std::string unpaired_transfer_note(std::string_view account);

}  // namespace brackwin::fast_import
