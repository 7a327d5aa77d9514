// The lookups of the duplicate tests over one account's candidates. A
// re-import of a lifetime of history meets millions of candidates, so the
// indexes are flat: one open-addressing table of group heads per lookup kind
// and the members of each group chained in ascending position order through
// one array, a few bytes per candidate instead of a node and a vector per key.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fast_import/candidate_store.hpp"
#include "fast_import/fast_hash.hpp"

namespace brackwin::fast_import {

// Groups of candidate positions under a key, over the positions [base, base +
// n) of the candidate store. `key_of(pos)` gives the key of a position or
// nothing (left out); `hash_of(key)` any hash of it, keyed per process here
// (the keys are the file's and the page's amounts, days and fingerprints). An
// index asked only for the first position of a group keeps no chains.
template <typename Key, typename KeyOf, typename HashOf>
class GroupIndex {
public:
    GroupIndex(uint32_t base, uint32_t n, KeyOf key_of, HashOf hash_of, bool chains)
        : key_of_(key_of), hash_of_(hash_of), base_(base), next_(chains ? n : 0, kNone) {
        size_t cap = 16;
        while (cap < 2 * static_cast<size_t>(n)) cap <<= 1;
        slots_.assign(cap, kNone);
        mask_ = cap - 1;
        // Prepending from the last position leaves every group ascending.
        for (uint32_t local = n; local-- > 0;) {
            uint32_t pos = base + local;
            auto key = key_of_(pos);
            if (!key) continue;
            size_t s = slot_of(*key);
            if (chains) next_[local] = slots_[s];
            slots_[s] = pos;
        }
    }

    // The smallest position of the key's group, or kNone.
    uint32_t first(const Key& key) const { return slots_[slot_of(key)]; }
    uint32_t next(uint32_t pos) const { return next_[pos - base_]; }

private:
    size_t slot_of(const Key& key) const {
        size_t s = keyed_mix(hash_of_(key)) & mask_;
        while (slots_[s] != kNone && !(*key_of_(slots_[s]) == key)) s = (s + 1) & mask_;
        return s;
    }

    KeyOf key_of_;
    HashOf hash_of_;
    uint32_t base_;
    std::vector<uint32_t> next_;
    std::vector<uint32_t> slots_;
    size_t mask_ = 0;
};

struct DayAmount {
    int64_t day;
    int64_t amount;
    bool operator==(const DayAmount&) const = default;
};

// The fingerprint index serves every row; the walks by day and amount and by
// amount serve only rows whose fingerprint found nothing, so their indexes are
// built when the account's first such row comes. A re-import of the same file
// never builds them.
struct CandidateIndex {
    CandidateIndex(const CandidateStore& s, uint32_t a)
        : store(s),
          account(a),
          by_fp(s.begin(a), count(s, a), FpOf{&s}, [](uint32_t fp) { return static_cast<uint64_t>(fp); }, false) {}

    static uint32_t count(const CandidateStore& s, uint32_t account) { return s.end(account) - s.begin(account); }

    struct FpOf {
        const CandidateStore* s;
        std::optional<uint32_t> operator()(uint32_t pos) const {
            const auto& c = s->at(pos);
            if (!CandidateStore::has_fp(c)) return std::nullopt;
            return c.fp;
        }
    };
    struct DayAmountOf {
        const CandidateStore* s;
        std::optional<DayAmount> operator()(uint32_t pos) const {
            const auto& c = s->at(pos);
            if (c.day == CandidateStore::kNoDay) return std::nullopt;
            return DayAmount{c.day, c.amount};
        }
    };
    struct AmountOf {
        const CandidateStore* s;
        std::optional<int64_t> operator()(uint32_t pos) const { return s->at(pos).amount; }
    };
    using FpIndex = GroupIndex<uint32_t, FpOf, uint64_t (*)(uint32_t)>;
    using DayAmountIndex = GroupIndex<DayAmount, DayAmountOf, uint64_t (*)(const DayAmount&)>;
    using AmountIndex = GroupIndex<int64_t, AmountOf, uint64_t (*)(int64_t)>;

    void build_walks() {
        if (by_day_amount) return;
        by_day_amount.emplace(store.begin(account), count(store, account), DayAmountOf{&store},
                              [](const DayAmount& k) {
                                  return static_cast<uint64_t>(k.day) * kFastHashK ^
                                         mix64(static_cast<uint64_t>(k.amount));
                              },
                              true);
        by_amount.emplace(store.begin(account), count(store, account), AmountOf{&store},
                          [](int64_t a) { return static_cast<uint64_t>(a); }, true);
    }

    const CandidateStore& store;
    uint32_t account;
    // Only fingerprints a staged row can carry are entered; no other text can
    // equal a row's.
    FpIndex by_fp;
    std::optional<DayAmountIndex> by_day_amount;
    std::optional<AmountIndex> by_amount;
};

}  // namespace brackwin::fast_import
