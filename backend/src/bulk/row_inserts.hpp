// Resolved rows into SQL rows: the numbering pass that fixes every id before
// the first insert (so shard workers can write independently), multi-row
// INSERT batches of 128 rows, and the inserts of rows, tag links and the
// counterpart sides of transfers to other accounts.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "bulk/name_resolution.hpp"
#include "db/statement.hpp"
#include "fast_import/staged_import.hpp"

namespace brackwin::bulk {

inline constexpr size_t kBatchRows = 128;

// (name, definition) pairs of triggers and indexes read from sqlite_master.
using Defs = db::TextPairs;

// A value to bind; texts point into the staged rows or the batch's own strings.
using SqlValue = std::variant<std::monostate, int64_t, std::string_view>;

class MultiRowInsert {
public:
    static Result<MultiRowInsert> prepare(sqlite3* db, std::string head, std::string row_template,
                                          size_t params_per_row);
    void push(SqlValue v) { values_.push_back(v); }
    void push_opt(const std::optional<int64_t>& v) { values_.push_back(v ? SqlValue(*v) : SqlValue()); }
    void push_opt(const fast_import::RowText& v) { values_.push_back(v ? SqlValue(*v) : SqlValue()); }
    void push_opt(const fast_import::RowFingerprint& v) { values_.push_back(v ? SqlValue(*v) : SqlValue()); }
    // Executes when a full batch is buffered.
    Status row_done() { return values_.size() == kBatchRows * per_row_ ? flush() : Status{}; }
    // Executes whatever is buffered.
    Status flush();

private:
    std::string text_for(size_t rows) const;
    sqlite3* db_ = nullptr;
    std::string head_, template_;
    size_t per_row_ = 0;
    std::vector<SqlValue> values_;
    db::Statement full_;
};

struct CounterpartRow {
    std::optional<int64_t> payee_id;
    const fast_import::StagedRow* source = nullptr;
    int64_t account_id = 0;
    int64_t transfer_account_id = 0;
    int64_t amount = 0;
    const fast_import::RowText* memo = nullptr;  // the split's memo, or none
    int64_t link_split_id = 0;
    std::optional<fast_import::Cleared> cleared;  // of the other side as the file has it
};

struct InsertContext {
    std::string txn_template;
    const fast_import::StagedImport* staged = nullptr;
    const std::vector<size_t>* included = nullptr;
    const std::vector<ResolvedRow>* resolved = nullptr;
    const std::vector<int64_t>* account_ids = nullptr;
    int64_t txn_base = 0;  // T
    std::vector<int64_t> split_bases;
    std::vector<size_t> counterpart_bases;
    int64_t counterpart_split_base = 0;  // Sc
};

inline constexpr const char* kTxnHead =
    "INSERT INTO transactions (id, account_id, date, num, payee_id, memo, amount, status, import_fp, inl, "
    "category_id, import_batch, created_at)";
inline constexpr const char* kSplitHead =
    "INSERT INTO splits (id, txn_id, category_id, transfer_account_id, link_split_id, memo, amount)";

// Whether `count` new rows of `table` numbered on from `base` (base + 1, base + 2, ...) stay within
// the largest id SQLite holds; refused in the program's words when they would not.
Status new_ids_fit(std::string_view table, int64_t base, uint64_t count);

// Fills split_bases, counterpart_bases and counterpart_split_base (the first
// id after every included row's own split rows), on up to `workers` threads;
// answers the counterparts in order. Refused, before any row is numbered, when
// the split rows would run past the largest id.
Result<std::vector<CounterpartRow>> number_import_rows(InsertContext& ctx, int64_t split_base, unsigned workers);
Status insert_resolved_rows(const InsertContext& ctx, sqlite3* db, size_t start, size_t end);
Status insert_tag_links(sqlite3* db, const std::vector<ResolvedRow>& resolved, int64_t txn_base);
Status insert_counterpart_rows(sqlite3* db, std::span<const CounterpartRow> rows, const std::string& txn_template,
                               int64_t counterpart_txn_base, int64_t counterpart_split_base);

}  // namespace brackwin::bulk
