// Which existing account each account of a staged QIF file lands in: the
// account of its name, unless that account's rows say the file is another's,
// else the one account whose rows hold it; the same rule as the page's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "db/connection.hpp"
#include "fast_import/qif_records.hpp"
#include "fast_import/staged_import.hpp"

namespace brackwin::fast_import {

// `import_name`: the name the account's imported rows were fingerprinted under, which a rename keeps (else its
// name): the fingerprints of a renamed account's next download are made under it, as the page makes them.
struct ExistingAccount {
    int64_t id;
    std::string name;
    bool investment = false;
    std::string import_name;
};

Result<std::vector<ExistingAccount>> read_existing_accounts(db::Connection& conn);

// The file's accounts, each with the existing account of its name (compared in
// Unicode lower case), if any; "Imported" for one the file names not at all.
std::vector<StageAccount> stage_accounts(const std::vector<QifAccount>& file_accounts,
                                         const std::vector<ExistingAccount>& existing);

// Points each staged account at the account its rows hold, or at a new one
// where the rows do not decide; `notes` gets the reason for each account whose
// name or tie was set aside, in the page's words.
Status match_staged_accounts(db::Connection& conn, const std::vector<QifAccount>& file_accounts,
                             std::span<const StagedRow> rows, const std::vector<ExistingAccount>& existing,
                             std::vector<StageAccount>& accounts, std::vector<std::string>& notes);

}  // namespace brackwin::fast_import
