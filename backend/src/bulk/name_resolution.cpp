#include "bulk/name_resolution.hpp"

#include <algorithm>

#include "base/fatal.hpp"
#include "bulk/name_directory.hpp"
#include "fast_import/chunk_gather.hpp"
#include "fast_import/fast_hash.hpp"
#include "base/workers.hpp"

namespace brackwin::bulk {

using fast_import::FastStrMap;
using fast_import::FastStrSet;
using fast_import::StagedRow;

namespace {

struct NameLists {
    FastStrSet payees, categories, transfer_accounts, tags;
};

struct NameMaps {
    FastStrMap<std::optional<int64_t>> payees, categories, tags;
    FastStrMap<int64_t> transfer_accounts;
};

void collect_split(NameLists& lists, const StagedRow& row, const fast_import::RowText& category,
                   const fast_import::RowText& transfer) {
    if (transfer) {
        if (!row.opening) fast_import::fast_set_insert(lists.transfer_accounts, *transfer);
    } else if (category) {
        fast_import::fast_set_insert(lists.categories, *category);
    }
}

NameLists name_worker(const fast_import::StagedImport& staged, const std::vector<size_t>& included, size_t begin,
                      size_t end) {
    NameLists lists;
    for (size_t i = begin; i < end; ++i) {
        const StagedRow& row = staged.rows[included[i]];
        if (row.payee) fast_import::fast_set_insert(lists.payees, *row.payee);
        if (!row.splits.empty()) {
            for (const auto& split : row.splits) collect_split(lists, row, split.category, split.transfer);
        } else {
            collect_split(lists, row, row.category, row.transfer);
        }
        for (const auto& tag : row.tags) fast_import::fast_set_insert(lists.tags, *tag);
    }
    return lists;
}

ResolvedSplit resolve_split(const fast_import::RowText& category, const fast_import::RowText& transfer,
                            const StagedRow& row, int64_t account, const NameMaps& maps) {
    if (transfer) {
        if (row.opening) return ResolvedSplit{std::nullopt, account};
        return ResolvedSplit{std::nullopt, maps.transfer_accounts.at(*transfer)};
    }
    if (category) return ResolvedSplit{maps.categories.at(*category), std::nullopt};
    return ResolvedSplit{};
}

struct ResolvedChunk {
    std::vector<ResolvedRow> rows;
    std::vector<ResolvedSplit> splits;
    std::vector<int64_t> tag_ids;
};

ResolvedChunk resolve_worker(const fast_import::StagedImport& staged, const std::vector<size_t>& included,
                             const std::vector<int64_t>& account_ids, const NameMaps& maps, size_t begin, size_t end) {
    ResolvedChunk out;
    out.rows.reserve(end - begin);
    // Sized in full first: the rows' spans view these vectors, so they never grow.
    size_t split_count = 0, tag_count = 0;
    for (size_t i = begin; i < end; ++i) {
        const StagedRow& row = staged.rows[included[i]];
        split_count += std::max<size_t>(row.splits.size(), 1);
        tag_count += row.tags.size();
    }
    out.splits.reserve(split_count);
    out.tag_ids.reserve(tag_count);
    for (size_t i = begin; i < end; ++i) {
        const StagedRow& row = staged.rows[included[i]];
        const int64_t account = account_ids.at(row.account);
        ResolvedRow r;
        const size_t first_split = out.splits.size();
        if (!row.splits.empty()) {
            for (const auto& split : row.splits)
                out.splits.push_back(resolve_split(split.category, split.transfer, row, account, maps));
        } else {
            out.splits.push_back(resolve_split(row.category, row.transfer, row, account, maps));
        }
        r.splits = std::span<const ResolvedSplit>(out.splits).subspan(first_split);
        const size_t first_tag = out.tag_ids.size();
        for (const auto& tag : row.tags) {
            auto id = maps.tags.at(*tag);
            if (!id) continue;
            if (std::find(out.tag_ids.begin() + static_cast<ptrdiff_t>(first_tag), out.tag_ids.end(), *id) ==
                out.tag_ids.end())
                out.tag_ids.push_back(*id);
        }
        r.tag_ids = std::span<const int64_t>(out.tag_ids).subspan(first_tag);
        if (row.payee) r.payee_id = maps.payees.at(*row.payee);
        out.rows.push_back(r);
    }
    if (out.splits.size() > split_count || out.tag_ids.size() > tag_count) fatal("name resolution outgrew its lists");
    return out;
}

}  // namespace

bool is_inline_row(const StagedRow& row, const ResolvedRow& resolved) {
    return resolved.splits.size() == 1 && !resolved.splits[0].transfer_account_id &&
           (row.splits.empty() || !row.splits[0].memo);
}

Result<Resolution> resolve_names(sqlite3* db, const fast_import::StagedImport& staged,
                                 const std::vector<size_t>& included, ImportCommitSummary& summary,
                                 unsigned workers) {
    TRY_SET(dir, NameDirectory::load(db, summary));
    Resolution out;
    TRY_SET(ids, dir.resolve_stage_accounts(staged.accounts));
    out.account_ids = std::move(ids);
    // The file's category list comes with its rows: a commit of none of them
    // (every row a duplicate, or excluded) adds no categories either.
    if (!included.empty())
        for (const auto& category : staged.categories)
            TRY(dir.get_or_create_category_path(category.name, category.income ? IncomeFlag::Yes : IncomeFlag::No));
    // Staging found every row's account; a row pointing past the list would
    // have no account to land in, so it stops the commit here.
    for (size_t pos : included)
        if (staged.rows[pos].account >= out.account_ids.size())
            return error("A staged row has no account; stage the file again.");

    const size_t n = included.size();
    const auto split = split_rows(n, worker_count(workers));
    auto lists = run_scoped_workers(split.workers, [&](size_t w) {
        return name_worker(staged, included, w * split.chunk, std::min(n, (w + 1) * split.chunk));
    });

    NameMaps maps;
    for (const auto& l : lists)
        for (auto text : l.payees.first_seen) {
            if (maps.payees.contains(text)) continue;
            TRY_SET(id, dir.get_or_create_payee(text));
            maps.payees.emplace(text, id);
        }
    for (const auto& l : lists)
        for (auto text : l.categories.first_seen) {
            if (maps.categories.contains(text)) continue;
            TRY_SET(id, dir.get_or_create_category_path(text, IncomeFlag::Undecided));
            maps.categories.emplace(text, id);
        }
    for (const auto& l : lists)
        for (auto text : l.transfer_accounts.first_seen) {
            if (maps.transfer_accounts.contains(text)) continue;
            TRY_SET(id, dir.get_or_create_account(text));
            maps.transfer_accounts.emplace(text, id);
        }
    for (const auto& l : lists)
        for (auto text : l.tags.first_seen) {
            if (maps.tags.contains(text)) continue;
            TRY_SET(id, dir.get_or_create_tag(text));
            maps.tags.emplace(text, id);
        }

    auto chunks = run_scoped_workers(split.workers, [&](size_t w) {
        return resolve_worker(staged, included, out.account_ids, maps, w * split.chunk,
                              std::min(n, (w + 1) * split.chunk));
    });
    std::vector<std::vector<ResolvedRow>> row_chunks;
    for (auto& chunk : chunks) {
        row_chunks.push_back(std::move(chunk.rows));
        out.split_store.push_back(std::move(chunk.splits));
        out.tag_store.push_back(std::move(chunk.tag_ids));
    }
    out.rows = fast_import::gather_chunks_parallel(std::move(row_chunks));

    if (!included.empty()) TRY(dir.get_or_create_category_path("Income:Dividends", IncomeFlag::Yes));
    return out;
}

}  // namespace brackwin::bulk
