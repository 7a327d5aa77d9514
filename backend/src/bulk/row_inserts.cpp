#include "bulk/row_inserts.hpp"

#include <algorithm>

#include "base/workers.hpp"

namespace brackwin::bulk {

using fast_import::StagedRow;

Result<MultiRowInsert> MultiRowInsert::prepare(sqlite3* db, std::string head, std::string row_template,
                                               size_t params_per_row) {
    MultiRowInsert m;
    m.db_ = db;
    m.head_ = std::move(head);
    m.template_ = std::move(row_template);
    m.per_row_ = params_per_row;
    m.values_.reserve(kBatchRows * params_per_row);
    TRY_SET(s, db::prepare(db, m.text_for(kBatchRows)));
    m.full_ = std::move(s);
    return m;
}

std::string MultiRowInsert::text_for(size_t rows) const {
    std::string text = head_ + " VALUES ";
    text.reserve(text.size() + rows * (template_.size() + 1));
    for (size_t r = 0; r < rows; ++r) {
        if (r) text.push_back(',');
        text += template_;
    }
    return text;
}

Status MultiRowInsert::flush() {
    if (values_.empty()) return {};
    const size_t rows = values_.size() / per_row_;
    db::Statement once;
    sqlite3_stmt* s = full_.get();
    if (rows != kBatchRows) {
        TRY_SET(p, db::prepare(db_, text_for(rows)));
        once = std::move(p);
        s = once.get();
    }
    for (size_t i = 0; i < values_.size(); ++i) {
        const int idx = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        if (auto* n = std::get_if<int64_t>(&values_[i])) rc = sqlite3_bind_int64(s, idx, *n);
        else if (auto* t = std::get_if<std::string_view>(&values_[i]))
            rc = sqlite3_bind_text(s, idx, t->data(), static_cast<int>(t->size()), SQLITE_STATIC);
        else rc = sqlite3_bind_null(s, idx);
        if (rc != SQLITE_OK) {
            sqlite3_reset(s);
            return error(sqlite3_errmsg(db_));
        }
    }
    TRY(db::run(s));
    sqlite3_clear_bindings(s);
    values_.clear();
    return {};
}

namespace {

int64_t row_amount(const StagedRow& row) {
    if (row.splits.empty()) return row.amount;
    uint64_t sum = 0;  // wraps as the aggregate does
    for (const auto& s : row.splits) sum += static_cast<uint64_t>(s.amount);
    return static_cast<int64_t>(sum);
}

int64_t split_amount(const StagedRow& row, size_t j) { return row.splits.empty() ? row.amount : row.splits[j].amount; }

const fast_import::RowText kNoText;

const fast_import::RowText& split_memo(const StagedRow& row, size_t j) {
    return row.splits.empty() ? kNoText : row.splits[j].memo;
}

}  // namespace

namespace {

// Split rows and counterparts of included rows [begin, end).
struct NumberingCounts {
    int64_t splits = 0;
    size_t counterparts = 0;
};

bool is_counterpart(const std::optional<int64_t>& target, int64_t own) { return target && *target != own; }

NumberingCounts count_numbering(const InsertContext& ctx, size_t begin, size_t end) {
    NumberingCounts out;
    for (size_t i = begin; i < end; ++i) {
        const StagedRow& row = ctx.staged->rows[(*ctx.included)[i]];
        const ResolvedRow& r = (*ctx.resolved)[i];
        if (is_inline_row(row, r)) continue;
        const int64_t own = (*ctx.account_ids)[row.account];
        out.splits += static_cast<int64_t>(r.splits.size());
        for (const auto& split : r.splits) out.counterparts += is_counterpart(split.transfer_account_id, own);
    }
    return out;
}

// Numbers rows [begin, end) from the given first split id and counterpart slot.
void fill_numbering(InsertContext& ctx, size_t begin, size_t end, NumberingCounts first,
                    std::vector<CounterpartRow>& counterparts) {
    int64_t c = first.splits;
    size_t slot = first.counterparts;
    for (size_t i = begin; i < end; ++i) {
        ctx.split_bases[i] = c;
        ctx.counterpart_bases[i] = slot;
        const StagedRow& row = ctx.staged->rows[(*ctx.included)[i]];
        const ResolvedRow& r = (*ctx.resolved)[i];
        if (is_inline_row(row, r)) continue;
        const int64_t own = (*ctx.account_ids)[row.account];
        for (size_t j = 0; j < r.splits.size(); ++j) {
            ++c;
            const auto& target = r.splits[j].transfer_account_id;
            if (!is_counterpart(target, own)) continue;
            counterparts[slot++] = CounterpartRow{r.payee_id, &row, *target, own,
                                                  static_cast<int64_t>(0ULL - static_cast<uint64_t>(split_amount(row, j))),
                                                  &split_memo(row, j), c,
                                                  row.splits.empty() ? row.counter_cleared : row.splits[j].counter_cleared};
        }
    }
}

}  // namespace

Status new_ids_fit(std::string_view table, int64_t base, uint64_t count) {
    // Ids below zero leave the whole positive range above them.
    const uint64_t room = base < 0 ? static_cast<uint64_t>(INT64_MAX) : static_cast<uint64_t>(INT64_MAX - base);
    if (count <= room) return {};
    return error("The import needs " + std::to_string(count) + " new " + std::string(table) +
                 " ids, but the data file's largest id leaves room for only " + std::to_string(room) +
                 " below the largest id a data file can hold; nothing was imported.");
}

Result<std::vector<CounterpartRow>> number_import_rows(InsertContext& ctx, int64_t split_base, unsigned workers) {
    const size_t n = ctx.included->size();
    ctx.split_bases.assign(n, 0);
    ctx.counterpart_bases.assign(n, 0);
    // Each chunk counts its own, the starts follow from the counts in order,
    // then each chunk numbers its rows from its start.
    const auto split = split_rows(n, std::max(workers, 1u));
    auto counts = run_scoped_workers(split.workers, [&](size_t w) {
        return count_numbering(ctx, w * split.chunk, std::min(n, (w + 1) * split.chunk));
    });
    uint64_t new_splits = 0;
    for (const auto& c : counts) new_splits += static_cast<uint64_t>(c.splits) + c.counterparts;
    TRY(new_ids_fit("split", split_base, new_splits));
    std::vector<NumberingCounts> starts(split.workers);
    NumberingCounts total{split_base, 0};
    for (size_t w = 0; w < split.workers; ++w) {
        starts[w] = total;
        total.splits += counts[w].splits;
        total.counterparts += counts[w].counterparts;
    }
    ctx.counterpart_split_base = total.splits;
    std::vector<CounterpartRow> counterparts(total.counterparts);
    run_scoped_threads(split.workers, [&](size_t w) {
        fill_numbering(ctx, w * split.chunk, std::min(n, (w + 1) * split.chunk), starts[w], counterparts);
    });
    return counterparts;
}

Status insert_resolved_rows(const InsertContext& ctx, sqlite3* db, size_t start, size_t end) {
    if (end <= start) return {};
    TRY_SET(txns, MultiRowInsert::prepare(db, kTxnHead, ctx.txn_template, 11));
    TRY_SET(splits, MultiRowInsert::prepare(db, kSplitHead, "(?,?,?,?,?,?,?)", 7));
    for (size_t i = start; i < end; ++i) {
        const StagedRow& row = ctx.staged->rows[(*ctx.included)[i]];
        const ResolvedRow& r = (*ctx.resolved)[i];
        const int64_t own = (*ctx.account_ids)[row.account];
        const int64_t txn_id = ctx.txn_base + 1 + static_cast<int64_t>(i);
        const bool inl = is_inline_row(row, r);
        txns.push(txn_id);
        txns.push(own);
        txns.push(std::string_view(row.date));
        txns.push_opt(row.num);
        txns.push_opt(r.payee_id);
        txns.push_opt(row.memo);
        txns.push(row_amount(row));
        txns.push(fast_import::cleared_text(row.cleared));
        if (row.status == fast_import::RowStatus::Duplicate) txns.push(SqlValue());
        else txns.push_opt(row.fingerprint);
        txns.push(int64_t{inl ? 1 : 0});
        txns.push_opt(inl ? r.splits[0].category_id : std::nullopt);
        TRY(txns.row_done());
        if (inl) continue;
        size_t k = 0;
        for (size_t j = 0; j < r.splits.size(); ++j) {
            const auto& split = r.splits[j];
            splits.push(ctx.split_bases[i] + 1 + static_cast<int64_t>(j));
            splits.push(txn_id);
            splits.push_opt(split.category_id);
            splits.push_opt(split.transfer_account_id);
            if (split.transfer_account_id && *split.transfer_account_id != own) {
                ++k;
                splits.push(ctx.counterpart_split_base + static_cast<int64_t>(ctx.counterpart_bases[i] + k));
            } else {
                splits.push(SqlValue());
            }
            splits.push_opt(split_memo(row, j));
            splits.push(split_amount(row, j));
            TRY(splits.row_done());
        }
    }
    TRY(txns.flush());
    return splits.flush();
}

Status insert_tag_links(sqlite3* db, const std::vector<ResolvedRow>& resolved, int64_t txn_base) {
    TRY_SET(links, MultiRowInsert::prepare(db, "INSERT OR IGNORE INTO txn_tags (txn_id, tag_id)", "(?,?)", 2));
    for (size_t i = 0; i < resolved.size(); ++i)
        for (int64_t tag : resolved[i].tag_ids) {
            links.push(txn_base + 1 + static_cast<int64_t>(i));
            links.push(tag);
            TRY(links.row_done());
        }
    return links.flush();
}

Status insert_counterpart_rows(sqlite3* db, std::span<const CounterpartRow> rows, const std::string& txn_template,
                               int64_t counterpart_txn_base, int64_t counterpart_split_base) {
    if (rows.empty()) return {};
    TRY_SET(txns, MultiRowInsert::prepare(db, kTxnHead, txn_template, 11));
    TRY_SET(splits, MultiRowInsert::prepare(db, kSplitHead, "(?,?,?,?,?,?,?)", 7));
    for (size_t m = 0; m < rows.size(); ++m) {
        const auto& c = rows[m];
        const int64_t t = counterpart_txn_base + 1 + static_cast<int64_t>(m);
        txns.push(t);
        txns.push(c.account_id);
        txns.push(std::string_view(c.source->date));
        txns.push(SqlValue());
        txns.push_opt(c.payee_id);
        txns.push_opt(c.source->memo);
        txns.push(c.amount);
        txns.push(c.cleared ? fast_import::cleared_text(*c.cleared) : std::string_view(""));
        txns.push(SqlValue());
        txns.push(int64_t{0});
        txns.push(SqlValue());
        TRY(txns.row_done());
        splits.push(counterpart_split_base + 1 + static_cast<int64_t>(m));
        splits.push(t);
        splits.push(SqlValue());
        splits.push(c.transfer_account_id);
        splits.push(c.link_split_id);
        splits.push_opt(*c.memo);
        splits.push(c.amount);
        TRY(splits.row_done());
    }
    TRY(txns.flush());
    return splits.flush();
}

}  // namespace brackwin::bulk
