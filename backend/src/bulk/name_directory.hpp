// The data file's names in memory for one bulk commit: accounts, categories,
// payees and tags found by the data file's own matching rules (Unicode lower
// case for accounts, payees and tags; parent and ASCII lower case for
// categories), with missing ones inserted inside the commit's transaction.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "bulk/commit_summary.hpp"
#include "db/statement.hpp"
#include "fast_import/fast_hash.hpp"
#include "fast_import/staged_import.hpp"

namespace brackwin::bulk {

enum class IncomeFlag { No, Yes, Undecided };

class NameDirectory {
public:
    // Loads every map and prepares the four INSERTs.
    static Result<NameDirectory> load(sqlite3* db, ImportCommitSummary& summary);

    // One id per staged account, by position. A stage's existing account that
    // the data file no longer holds is refused: rows must never land nowhere.
    Result<std::vector<int64_t>> resolve_stage_accounts(const std::vector<fast_import::StageAccount>& accounts);
    Result<int64_t> get_or_create_account(std::string_view name);
    Result<std::optional<int64_t>> get_or_create_category_path(std::string_view path, IncomeFlag flag);
    Result<std::optional<int64_t>> get_or_create_payee(std::string_view text);
    Result<std::optional<int64_t>> get_or_create_tag(std::string_view text);

private:
    NameDirectory(sqlite3* db, ImportCommitSummary& summary) : db_(db), summary_(&summary) {}
    Result<int64_t> insert_account(std::string_view name, std::string_view type);
    // The id SQLite gave the name just added to a table whose largest id was `top`. Past the largest id a
    // data file can hold SQLite picks any free id, below those the undo takes as the import's own: refused.
    Result<int64_t> placed(int64_t& top, std::string_view what, std::string_view name);
    Result<std::optional<int64_t>> get_or_create_named(fast_import::TextMap<int64_t>& map, db::Statement& insert,
                                                       int64_t& top, std::string_view what, std::string_view text);

    sqlite3* db_;
    ImportCommitSummary* summary_;
    fast_import::TextMap<int64_t> accounts_;
    std::map<std::pair<int64_t, std::string>, std::pair<int64_t, bool>> categories_;
    fast_import::FastStrMap<int64_t> path_cache_;
    std::vector<std::unique_ptr<std::string>> path_keys_;  // the cache owns its keys
    fast_import::TextMap<int64_t> payees_;
    fast_import::TextMap<int64_t> tags_;
    db::Statement insert_account_, insert_category_, insert_payee_, insert_tag_;
    int64_t top_account_ = 0, top_category_ = 0, top_payee_ = 0, top_tag_ = 0;
};

// SELECT id, name FROM {table} ORDER BY rowid, keyed by lower-cased name; later rows win.
Result<fast_import::TextMap<int64_t>> load_name_ids(sqlite3* db, std::string_view table);
Result<int64_t> max_table_id(sqlite3* db, std::string_view table);

// Whether a category path's first part makes it an income category.
bool income_first_part(std::string_view first_part);

}  // namespace brackwin::bulk
