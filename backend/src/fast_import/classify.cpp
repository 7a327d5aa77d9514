// A re-import of a lifetime of history meets millions of candidates, so the
// candidate indexes are flat: one open-addressing table of group heads per
// lookup kind and the members of each group chained in ascending position
// order through one array, a few bytes per candidate instead of a node and a
// vector per key. Waiting transfers are first-in-first-out queues chained
// through one node pool, so taking the earliest waiting row costs no search.
#include "fast_import/classify.hpp"

#include <charconv>
#include <chrono>
#include <deque>
#include <limits>
#include <memory>
#include <utility>

#include "base/text.hpp"
#include "base/unicode_case.hpp"
#include "fast_import/fast_hash.hpp"
#include "fast_import/fingerprints.hpp"

namespace brackwin::fast_import {

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

uint64_t mix64(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Optional signed decimal integer: an optional sign, then digits only.
std::optional<int64_t> parse_part(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || s[0] == '+') return std::nullopt;
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Groups of candidate positions under a key. `key_of(pos)` gives the key of a
// position or nothing (left out); `hash_of(key)` any hash of it.
template <typename Key, typename KeyOf, typename HashOf>
class GroupIndex {
public:
    GroupIndex(uint32_t n, KeyOf key_of, HashOf hash_of) : key_of_(key_of), hash_of_(hash_of), next_(n, kNone) {
        size_t cap = 16;
        while (cap < 2 * static_cast<size_t>(n)) cap <<= 1;
        slots_.assign(cap, kNone);
        mask_ = cap - 1;
        // Prepending from the last position leaves every group ascending.
        for (uint32_t pos = n; pos-- > 0;) {
            auto key = key_of_(pos);
            if (!key) continue;
            size_t s = slot_of(*key);
            next_[pos] = slots_[s];
            slots_[s] = pos;
        }
    }

    // The smallest position of the key's group, or kNone.
    uint32_t first(const Key& key) const { return slots_[slot_of(key)]; }
    uint32_t next(uint32_t pos) const { return next_[pos]; }

private:
    size_t slot_of(const Key& key) const {
        size_t s = mix64(hash_of_(key)) & mask_;
        while (slots_[s] != kNone && !(*key_of_(slots_[s]) == key)) s = (s + 1) & mask_;
        return s;
    }

    KeyOf key_of_;
    HashOf hash_of_;
    std::vector<uint32_t> next_;
    std::vector<uint32_t> slots_;
    size_t mask_ = 0;
};

struct DayAmount {
    int64_t day;
    int64_t amount;
    bool operator==(const DayAmount&) const = default;
};

struct CandidateIndex {
    using Cands = std::vector<DuplicateCandidate>;

    explicit CandidateIndex(const Cands& list)
        : cands(list),
          by_fp(count(list), FpOf{&list}, [](std::string_view fp) { return fast_hash_text(fp); }),
          by_day_amount(count(list), DayAmountOf{&list},
                        [](const DayAmount& k) { return static_cast<uint64_t>(k.day) * kFastHashK ^ mix64(static_cast<uint64_t>(k.amount)); }),
          by_amount(count(list), AmountOf{&list}, [](int64_t a) { return static_cast<uint64_t>(a); }),
          used(list.size(), 0) {}

    static uint32_t count(const Cands& list) { return static_cast<uint32_t>(list.size()); }

    struct FpOf {
        const Cands* c;
        std::optional<std::string_view> operator()(uint32_t pos) const {
            const auto& fp = (*c)[pos].import_fp;
            if (!fp) return std::nullopt;
            return std::string_view(*fp);
        }
    };
    struct DayAmountOf {
        const Cands* c;
        std::optional<DayAmount> operator()(uint32_t pos) const {
            const auto& cand = (*c)[pos];
            if (!cand.day) return std::nullopt;
            return DayAmount{*cand.day, cand.amount};
        }
    };
    struct AmountOf {
        const Cands* c;
        std::optional<int64_t> operator()(uint32_t pos) const { return (*c)[pos].amount; }
    };

    const Cands& cands;
    GroupIndex<std::string_view, FpOf, uint64_t (*)(std::string_view)> by_fp;
    GroupIndex<DayAmount, DayAmountOf, uint64_t (*)(const DayAmount&)> by_day_amount;
    GroupIndex<int64_t, AmountOf, uint64_t (*)(int64_t)> by_amount;
    // Candidate ids are unique within an account, so a position stands for its id.
    std::vector<char> used;
};

// A waiting transfer's key: the two lower-cased names and the date as ids of
// distinct texts, so comparing ids compares the texts, and a lookup never
// leaves the table for a row's memory.
struct TransferKey {
    uint32_t from;
    uint32_t to;
    uint32_t date;
    int64_t amount;
    bool operator==(const TransferKey&) const = default;
};
struct TransferKeyHash {
    size_t operator()(const TransferKey& k) const {
        uint64_t h = mix64((static_cast<uint64_t>(k.from) << 32 | k.to) ^ (static_cast<uint64_t>(k.date) << 40));
        return static_cast<size_t>(mix64(h ^ static_cast<uint64_t>(k.amount)));
    }
};

// Queues of waiting rows by key, in one open-addressing table: a file of a
// lifetime of history leaves hundreds of thousands of keys waiting, and a
// node per key would cost a cache miss of its own on every lookup.
class PendingTransfers {
public:
    PendingTransfers() { slots_.resize(1024); }

    void wait(const TransferKey& key, uint32_t row) {
        auto node = static_cast<uint32_t>(nodes_.size());
        nodes_.push_back(Node{row, kNone});
        Slot& q = slot_for(key, true);
        if (q.tail == kNone) q.head = node;
        else nodes_[q.tail].next = node;
        q.tail = node;
    }

    // Takes the earliest waiting row, or kNone.
    uint32_t take_front(const TransferKey& key) {
        Slot& q = slot_for(key, false);
        if (q.head == kNone) return kNone;
        uint32_t node = q.head;
        q.head = nodes_[node].next;
        if (q.head == kNone) q.tail = kNone;
        return nodes_[node].row;
    }

    // Takes the earliest waiting row that `accept` allows, or kNone.
    template <typename Accept>
    uint32_t take_first(const TransferKey& key, Accept accept) {
        Slot& q = slot_for(key, false);
        uint32_t prev = kNone;
        for (uint32_t node = q.head; node != kNone; prev = node, node = nodes_[node].next) {
            if (!accept(nodes_[node].row)) continue;
            uint32_t after = nodes_[node].next;
            if (prev == kNone) q.head = after;
            else nodes_[prev].next = after;
            if (q.tail == node) q.tail = prev;
            return nodes_[node].row;
        }
        return kNone;
    }

private:
    struct Node {
        uint32_t row;
        uint32_t next;
    };
    // An empty slot has from == kNone; names never get that id.
    struct Slot {
        TransferKey key{kNone, 0, 0, 0};
        uint32_t head = kNone;
        uint32_t tail = kNone;
    };

    // The key's slot; a missing key gets a fresh one when `add`, else the
    // empty slot where it would go (whose queue is empty).
    Slot& slot_for(const TransferKey& key, bool add) {
        if (add && 2 * (used_ + 1) > slots_.size()) grow();
        size_t mask = slots_.size() - 1;
        size_t s = TransferKeyHash{}(key) & mask;
        while (slots_[s].key.from != kNone && !(slots_[s].key == key)) s = (s + 1) & mask;
        if (add && slots_[s].key.from == kNone) {
            slots_[s].key = key;
            ++used_;
        }
        return slots_[s];
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.key.from == kNone) continue;
            size_t s = TransferKeyHash{}(slot.key) & mask;
            while (slots_[s].key.from != kNone) s = (s + 1) & mask;
            slots_[s] = slot;
        }
    }

    std::vector<Node> nodes_;
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// Ids of distinct lower-cased account texts; transfer texts as written in the
// file are lower-cased once each. Dates get ids of their own.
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
    // `written` must outlive this object (it borrows the row's text).
    uint32_t of_written(std::string_view written) {
        auto found = written_.find(written);
        if (found != written_.end()) return found->second;
        uint32_t id = of_lower(text::lower_case(written));
        written_.emplace(written, id);
        return id;
    }

    // A date of the form staged rows carry, "YYYY-MM-DD" in digits, is its own
    // id (YYYYMMDD, below 2^31); any other text is numbered from 2^31 on.
    // `date` must outlive this object.
    uint32_t of_date(std::string_view date) {
        if (uint32_t packed = packed_date(date)) return packed;
        auto [it, added] = dates_.try_emplace(date, kOtherDates + static_cast<uint32_t>(dates_.size()));
        return it->second;
    }

private:
    std::deque<std::string> texts_;  // stable addresses for the borrowed keys
    FastStrMap<uint32_t> ids_;
    FastStrMap<uint32_t> written_;
    FastStrMap<uint32_t> dates_;

    static constexpr uint32_t kOtherDates = 1u << 31;

    static uint32_t packed_date(std::string_view d) {
        if (d.size() != 10 || d[4] != '-' || d[7] != '-') return 0;
        uint32_t v = 0;
        for (size_t k : {0, 1, 2, 3, 5, 6, 8, 9}) {
            if (d[k] < '0' || d[k] > '9') return 0;
            v = v * 10 + static_cast<uint32_t>(d[k] - '0');
        }
        return v == 0 ? 0 : v;  // "0000-00-00" goes by the map
    }
};

struct TransferEntry {
    std::string_view to;
    int64_t amount;
    uint32_t to_id = 0;  // id of the lower-cased target, filled once per row
    size_t split = SIZE_MAX;  // the split it comes from; SIZE_MAX for a row without splits
};

void transfer_list(const StagedRow& row, std::vector<TransferEntry>& out) {
    out.clear();
    if (!row.splits.empty()) {
        for (size_t j = 0; j < row.splits.size(); ++j)
            if (row.splits[j].transfer) out.push_back(TransferEntry{*row.splits[j].transfer, row.splits[j].amount, 0, j});
    } else if (row.transfer) {
        out.push_back(TransferEntry{*row.transfer, row.amount});
    }
}

// The waiting row keeps the cleared state of its other side: on the row, or,
// for a split row, on the first split that transfers that amount to that
// account and has no other side yet, so each split keeps its own.
template <typename Names>
void keep_counter_cleared(StagedRow& waiting, uint32_t to_id, int64_t amount, Cleared cleared, Names& names) {
    if (waiting.splits.empty()) {
        waiting.counter_cleared = cleared;
        return;
    }
    for (auto& split : waiting.splits)
        if (split.transfer && !split.counter_cleared && split.amount == amount && names.of_written(*split.transfer) == to_id) {
            split.counter_cleared = cleared;
            return;
        }
}

void mark(StagedRow& row, RowStatus status, std::string note) {
    row.status = status;
    row.include = false;
    row.note = std::move(note);
}

bool same_folded_payee(const std::optional<std::string>& candidate, std::string_view folded_row_payee,
                       std::string& scratch) {
    scratch.clear();
    fold_key_text(scratch, *candidate);
    return scratch == folded_row_payee;
}

// Step b: the duplicate tests against one account's candidates.
void duplicate_tests(StagedRow& row, CandidateIndex& index, std::string& folded, std::string& scratch) {
    const auto& cands = index.cands;
    if (row.fingerprint) {
        uint32_t pos = index.by_fp.first(std::string_view(*row.fingerprint));
        if (pos != kNone && cands[pos].date == row.date && cands[pos].amount == row.amount) {
            index.used[pos] = 1;
            mark(row, RowStatus::Duplicate, "Same import fingerprint");
            return;
        }
    }
    std::optional<int64_t> day = date_day_number(row.date);
    if (!day) return;
    folded.clear();
    if (row.payee) fold_key_text(folded, *row.payee);
    for (uint32_t pos = index.by_day_amount.first(DayAmount{*day, row.amount}); pos != kNone;
         pos = index.by_day_amount.next(pos)) {
        if (index.used[pos]) continue;
        const auto& cand = cands[pos];
        if (!cand.payee || !row.payee || same_folded_payee(cand.payee, folded, scratch)) {
            index.used[pos] = 1;
            mark(row, RowStatus::Duplicate, "Same date, amount and payee");
            return;
        }
    }
    for (uint32_t pos = index.by_amount.first(row.amount); pos != kNone; pos = index.by_amount.next(pos)) {
        if (index.used[pos]) continue;
        const auto& cand = cands[pos];
        if (!cand.day) continue;
        int64_t apart = *cand.day - *day;
        if (apart < 4 && apart > -4) {
            index.used[pos] = 1;
            std::string note = "Looks like " + cand.date + " " + cand.payee.value_or("");
            mark(row, RowStatus::Possible, std::string(text::trim_whitespace(note)));
            return;
        }
    }
}

}  // namespace

std::optional<int64_t> date_day_number(std::string_view date) {
    if (date.size() < 10) return std::nullopt;
    for (size_t i = 0; i < 10; ++i)
        if (static_cast<unsigned char>(date[i]) >= 0x80) return std::nullopt;
    int64_t year = parse_part(date.substr(0, 4)).value_or(1970);
    int64_t month = parse_part(date.substr(5, 2)).value_or(1);
    int64_t day = parse_part(date.substr(8, 2)).value_or(1);
    int64_t y = month < 3 ? year - 1 : year;
    int64_t era = floor_div(y, 400);
    int64_t yoe = y - 400 * era;
    int64_t mp = ((month + 9) % 12 + 12) % 12;
    int64_t doy = floor_div(153 * mp + 2, 5) + day - 1;
    return era * 146097 + 365 * yoe + yoe / 4 - yoe / 100 + doy;
}

void classify_staged_rows(std::vector<StagedRow>& rows, const ClassifyInput& input, double& dedupe_ms) {
    const size_t n = rows.size();
    std::vector<std::unique_ptr<CandidateIndex>> indexes(input.candidates.size());
    for (size_t a = 0; a < input.candidates.size(); ++a)
        if (!input.candidates[a].empty()) indexes[a] = std::make_unique<CandidateIndex>(input.candidates[a]);

    NameIds names;
    std::vector<uint32_t> own_ids;
    own_ids.reserve(input.lower_names.size());
    for (const auto& lower : input.lower_names) own_ids.push_back(names.of_lower(lower));

    PendingTransfers pending;
    std::vector<TransferEntry> transfers;
    std::string folded, scratch;
    const double total = static_cast<double>(n);

    for (size_t i = 0; i < n; ++i) {
        StagedRow& row = rows[i];
        const uint32_t own = own_ids.at(row.account);
        transfer_list(row, transfers);
        bool finished = false;
        uint32_t date = 0;
        if (!transfers.empty()) {
            date = names.of_date(row.date);
            for (auto& entry : transfers) entry.to_id = names.of_written(entry.to);
        }

        // a. The other side of a transfer that waits.
        if (row.splits.empty() && transfers.size() == 1) {
            TransferKey key{own, transfers[0].to_id, date, transfers[0].amount};
            uint32_t waiting = pending.take_front(key);
            if (waiting != kNone) {
                keep_counter_cleared(rows[waiting], own, -transfers[0].amount, row.cleared, names);
                row.pair = waiting;
                mark(row, RowStatus::Counterpart, "Other side of transfer from " + std::string(transfers[0].to));
                finished = true;
            }
        }

        if (!finished) {
            // b. Duplicates of existing transactions.
            if (row.account < indexes.size() && indexes[row.account]) {
                auto start = Clock::now();
                duplicate_tests(row, *indexes[row.account], folded, scratch);
                dedupe_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
            // c. The rule's note, when nothing more telling was said.
            if (input.rule_hit[i] && !row.note) row.note = "Categorised by a rule";
            // d. Transfers: pair with a waiting plain row, or wait.
            for (const auto& entry : transfers) {
                uint32_t to = entry.to_id;
                if (to == own) continue;
                if (!row.splits.empty()) {
                    uint32_t other = pending.take_first(TransferKey{own, to, date, entry.amount},
                                                        [&](uint32_t r) { return rows[r].splits.empty(); });
                    if (other != kNone) {
                        mark(rows[other], RowStatus::Counterpart,
                             "Other side of a split transfer in " + input.accounts.at(row.account).name);
                        row.splits[entry.split].counter_cleared = rows[other].cleared;
                        rows[other].pair = static_cast<uint32_t>(i);
                        continue;
                    }
                }
                // No row can carry the negation of the smallest amount, so such a
                // row would wait under a key nobody looks up.
                if (entry.amount == std::numeric_limits<int64_t>::min()) continue;
                pending.wait(TransferKey{to, own, date, -entry.amount}, static_cast<uint32_t>(i));
            }
        }

        // e. Progress.
        if (i % 100000 == 0 && input.progress) input.progress("stage", static_cast<double>(i) / total);
    }
}

}  // namespace brackwin::fast_import
