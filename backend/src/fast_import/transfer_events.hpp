// The compact records the order-dependent part of classification works on:
// each row with a transfer list becomes an event whose names and date are ids,
// so that part never reads the rows themselves. Scan workers number names and
// dates locally; the shared ids replace them once all workers are joined.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/unicode_case.hpp"
#include "fast_import/candidate_store.hpp"
#include "fast_import/fast_hash.hpp"
#include "fast_import/pending_transfers.hpp"
#include "fast_import/staged_import.hpp"

namespace brackwin::fast_import {

// A transfer as the row writes it: the target's text and the amount.
struct RowTransfer {
    std::string_view to;
    int64_t amount;
};

// The row's transfers: its splits' or, without splits, its own.
inline void transfer_list(const StagedRow& row, std::vector<RowTransfer>& out) {
    out.clear();
    if (!row.splits.empty()) {
        for (const auto& split : row.splits)
            if (split.transfer) out.push_back(RowTransfer{*split.transfer, split.amount});
    } else if (row.transfer) {
        out.push_back(RowTransfer{*row.transfer, row.amount});
    }
}

// A date of the form staged rows carry is its own id (YYYYMMDD, below 2^27);
// any other date text is numbered from 2^31 on.
constexpr uint32_t kOtherDates = 1u << 31;

// Ids of distinct lower-cased account texts and of dates that are not of the
// staged form, shared by the whole pass.
class NameIds {
public:
    uint32_t of_lower(std::string_view lower) {
        auto found = ids_.find(lower);
        if (found != ids_.end()) return found->second;
        texts_.emplace_back(lower);
        auto id = static_cast<uint32_t>(texts_.size() - 1);
        ids_.emplace(std::string_view(texts_.back()), id);
        return id;
    }
    // `date` must outlive this object.
    uint32_t of_other_date(std::string_view date) {
        auto [it, added] = dates_.try_emplace(date, kOtherDates + static_cast<uint32_t>(dates_.size()));
        return it->second;
    }

private:
    std::deque<std::string> texts_;  // stable addresses for the borrowed keys
    FastStrMap<uint32_t> ids_;
    FastStrMap<uint32_t> dates_;
};

// The same ids as one scan worker sees them: numbered locally and mapped to
// the shared ids once all workers are joined. Transfer texts are mostly a
// handful of account names, so each is lower-cased once per worker.
struct LocalNames {
    std::deque<std::string> lowers;  // by local id; stable for the borrowed keys
    FastStrMap<uint32_t> lower_ids;
    FastStrMap<uint32_t> written;     // borrows the rows' texts
    std::vector<std::string_view> other_dates;  // by local index, borrowed
    FastStrMap<uint32_t> other_date_ids;

    uint32_t of_written(std::string_view text) {
        auto found = written.find(text);
        if (found != written.end()) return found->second;
        std::string lower = text::lower_case(text);
        auto same = lower_ids.find(lower);
        uint32_t id;
        if (same != lower_ids.end()) {
            id = same->second;
        } else {
            id = static_cast<uint32_t>(lowers.size());
            lowers.push_back(std::move(lower));
            lower_ids.emplace(std::string_view(lowers.back()), id);
        }
        written.emplace(text, id);
        return id;
    }
    // A staged-form date is final; another gets a local number with the top
    // bit set.
    uint32_t of_date(std::string_view date) {
        if (auto packed = CandidateStore::packed_date(date)) return *packed;
        auto [it, added] = other_date_ids.try_emplace(date, kOtherDates + static_cast<uint32_t>(other_dates.size()));
        if (added) other_dates.push_back(date);
        return it->second;
    }
};

// A row with a transfer list: what the order-dependent part of the pass needs
// of it, so that part never reads the rows themselves.
struct TransferEvent {
    uint32_t row;
    uint32_t own;  // id of the account's lower-cased name
    uint32_t date;
    uint32_t first_entry;
    uint32_t entries;
    uint8_t splits;   // the row has splits
    uint8_t cleared;  // the row's Cleared
    uint8_t counter;  // plain rows: 0, or 1 + the Cleared of the row that became its other side
};

// A cleared state a split row receives for one of its splits. `by` is the
// event whose visit wrote it: the split row itself, for the split of `entry`
// that took a waiting plain row; or a plain row that took the split row as it
// waited (entry kNone), which goes to the first split that transfers that
// amount to that account and has no other side yet. Applied in file order.
struct SplitWrite {
    uint32_t event;
    uint32_t by;
    uint32_t entry;
    uint8_t value;  // 1 + the Cleared
};

struct TransferEntry {
    int64_t amount;
    uint32_t to;  // id of the lower-cased target
};

// The group of a transfer entry: a hash of the smaller of its two mirror keys,
// so both sides of a transfer fall in the same group. An entry that can
// neither take nor wait (the smallest amount) may go anywhere.
inline uint8_t transfer_group(const TransferEvent& ev, const TransferEntry& entry, size_t groups) {
    if (entry.amount == std::numeric_limits<int64_t>::min()) return 0;
    TransferKey take{ev.own, entry.to, ev.date, entry.amount};
    TransferKey wait{entry.to, ev.own, ev.date, -entry.amount};
    auto tuple = [](const TransferKey& k) { return std::tie(k.from, k.to, k.date, k.amount); };
    const TransferKey& key = tuple(take) < tuple(wait) ? take : wait;
    return static_cast<uint8_t>((TransferKeyHash{}(key) >> 32) % groups);
}

struct ScanChunk {
    std::vector<TransferEvent> events;
    std::vector<TransferEntry> entries;
    LocalNames names;
};

}  // namespace brackwin::fast_import
