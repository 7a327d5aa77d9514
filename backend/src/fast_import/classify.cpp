// A re-import of a lifetime of history meets millions of candidates, so the
// candidate indexes are flat: one open-addressing table of group heads per
// lookup kind and the members of each group chained in ascending position
// order through one array, a few bytes per candidate instead of a node and a
// vector per key. Waiting transfers are first-in-first-out queues chained
// through one node pool, so taking the earliest waiting row costs no search.
//
// The decisions are those of one pass in file order, made in three phases.
// Chunk workers first do for every row what does not depend on earlier rows:
// the fingerprint test against the candidates, the transfer list with its
// names and date as ids. The order-dependent part then runs over those compact
// records only: transfer pairing on one worker per group of mirror keys (one
// thread when there is one worker), then the duplicate tests that consume
// candidates, in file order on one thread. Chunk workers finally write the
// statuses and notes into the rows, with the other sides' cleared states
// (per split for a split row) in file order; a row marked as the other side
// of a transfer also records the row it answers.
#include "fast_import/classify.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <deque>
#include <limits>
#include <memory>
#include <span>
#include <tuple>
#include <utility>

#include "base/text.hpp"
#include "base/unicode_case.hpp"
#include "fast_import/fast_hash.hpp"
#include "base/fatal.hpp"
#include "fast_import/fingerprints.hpp"
#include "fast_import/netted_transfers.hpp"
#include "fast_import/workers.hpp"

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

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct TransferEntry {
    std::string_view to;
    int64_t amount;
};

void transfer_list(const StagedRow& row, std::vector<TransferEntry>& out) {
    out.clear();
    if (!row.splits.empty()) {
        for (const auto& split : row.splits)
            if (split.transfer) out.push_back(TransferEntry{*split.transfer, split.amount});
    } else if (row.transfer) {
        out.push_back(TransferEntry{*row.transfer, row.amount});
    }
}

void mark(StagedRow& row, RowStatus status, std::string note) {
    row.status = status;
    row.include = false;
    row.note = std::move(note);
}

// Groups of candidate positions under a key, over the positions [base, base +
// n) of the candidate store. `key_of(pos)` gives the key of a position or
// nothing (left out); `hash_of(key)` any hash of it. An index asked only for
// the first position of a group keeps no chains.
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
        size_t s = mix64(hash_of_(key)) & mask_;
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

using Store = CandidateStore;

// The fingerprint index serves every row; the walks by day and amount and by
// amount serve only rows whose fingerprint found nothing, so their indexes are
// built when the account's first such row comes. A re-import of the same file
// never builds them.
struct CandidateIndex {
    CandidateIndex(const Store& s, uint32_t a)
        : store(s),
          account(a),
          by_fp(s.begin(a), count(s, a), FpOf{&s}, [](uint32_t fp) { return static_cast<uint64_t>(fp); }, false) {}

    static uint32_t count(const Store& s, uint32_t account) { return s.end(account) - s.begin(account); }

    struct FpOf {
        const Store* s;
        std::optional<uint32_t> operator()(uint32_t pos) const {
            const auto& c = s->at(pos);
            if (!Store::has_fp(c)) return std::nullopt;
            return c.fp;
        }
    };
    struct DayAmountOf {
        const Store* s;
        std::optional<DayAmount> operator()(uint32_t pos) const {
            const auto& c = s->at(pos);
            if (c.day == Store::kNoDay) return std::nullopt;
            return DayAmount{c.day, c.amount};
        }
    };
    struct AmountOf {
        const Store* s;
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

    const Store& store;
    uint32_t account;
    // Only fingerprints a staged row can carry are entered; no other text can
    // equal a row's.
    FpIndex by_fp;
    std::optional<DayAmountIndex> by_day_amount;
    std::optional<AmountIndex> by_amount;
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
// node per key would cost a cache miss of its own on every lookup. A key whose
// queue empties leaves the table (an empty queue and a missing key answer
// alike), so the table holds only what still waits: most transfers find their
// other side within a few rows, and a small table stays in cache.
class PendingTransfers {
public:
    PendingTransfers() { slots_.resize(1024); }

    void wait(const TransferKey& key, uint32_t row) {
        auto node = static_cast<uint32_t>(nodes_.size());
        nodes_.push_back(Node{row, kNone});
        Slot& q = slots_[slot_for(key, true)];
        if (q.tail == kNone) q.head = node;
        else nodes_[q.tail].next = node;
        q.tail = node;
    }

    // A hint that `key` is looked up soon: the table outgrows the caches, and
    // the keys of coming rows are known ahead.
    void prefetch(const TransferKey& key) const { __builtin_prefetch(&slots_[home(key)]); }

    // Takes the earliest waiting row, or kNone.
    uint32_t take_front(const TransferKey& key) {
        size_t s = slot_for(key, false);
        Slot& q = slots_[s];
        if (q.head == kNone) return kNone;
        uint32_t node = q.head;
        q.head = nodes_[node].next;
        if (q.head == kNone) erase(s);
        return nodes_[node].row;
    }

    // Takes the earliest waiting row that `accept` allows, or kNone.
    template <typename Accept>
    uint32_t take_first(const TransferKey& key, Accept accept) {
        size_t s = slot_for(key, false);
        Slot& q = slots_[s];
        uint32_t prev = kNone;
        for (uint32_t node = q.head; node != kNone; prev = node, node = nodes_[node].next) {
            if (!accept(nodes_[node].row)) continue;
            uint32_t after = nodes_[node].next;
            if (prev == kNone) q.head = after;
            else nodes_[prev].next = after;
            if (q.tail == node) q.tail = prev;
            if (q.head == kNone) erase(s);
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

    size_t home(const TransferKey& key) const { return TransferKeyHash{}(key) & (slots_.size() - 1); }

    // The key's slot; a missing key gets a fresh one when `add`, else the
    // empty slot where it would go (whose queue is empty).
    size_t slot_for(const TransferKey& key, bool add) {
        // Three quarters full at most: probe runs stay short, and removal
        // keeps them free of dead keys.
        if (add && 4 * (used_ + 1) > 3 * slots_.size()) grow();
        size_t mask = slots_.size() - 1;
        size_t s = home(key);
        while (slots_[s].key.from != kNone && !(slots_[s].key == key)) s = (s + 1) & mask;
        if (add && slots_[s].key.from == kNone) {
            slots_[s].key = key;
            ++used_;
        }
        return s;
    }

    // Empties slot `hole` and shifts back the later slots of its probe run
    // whose home does not lie between the hole and them, so every key stays
    // reachable from its home without markers of removed keys.
    void erase(size_t hole) {
        size_t mask = slots_.size() - 1;
        for (size_t s = (hole + 1) & mask; slots_[s].key.from != kNone; s = (s + 1) & mask) {
            size_t h = home(slots_[s].key);
            bool stays = hole <= s ? (hole < h && h <= s) : (hole < h || h <= s);
            if (stays) continue;
            slots_[hole] = slots_[s];
            hole = s;
        }
        slots_[hole] = Slot{};
        --used_;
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
        if (auto packed = Store::packed_date(date)) return *packed;
        auto [it, added] = other_date_ids.try_emplace(date, kOtherDates + static_cast<uint32_t>(other_dates.size()));
        if (added) other_dates.push_back(date);
        return it->second;
    }
};

// A row with a transfer list: what the order-dependent part of the pass needs
// of it, so that part never reads the rows themselves.
struct Event {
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

struct Entry {
    int64_t amount;
    uint32_t to;  // id of the lower-cased target
};

// The group of a transfer entry: a hash of the smaller of its two mirror keys,
// so both sides of a transfer fall in the same group. An entry that can
// neither take nor wait (the smallest amount) may go anywhere.
uint8_t transfer_group(const Event& ev, const Entry& entry, size_t groups) {
    if (entry.amount == std::numeric_limits<int64_t>::min()) return 0;
    TransferKey take{ev.own, entry.to, ev.date, entry.amount};
    TransferKey wait{entry.to, ev.own, ev.date, -entry.amount};
    auto tuple = [](const TransferKey& k) { return std::tie(k.from, k.to, k.date, k.amount); };
    const TransferKey& key = tuple(take) < tuple(wait) ? take : wait;
    return static_cast<uint8_t>((TransferKeyHash{}(key) >> 32) % groups);
}

struct ScanChunk {
    std::vector<Event> events;
    std::vector<Entry> entries;
    LocalNames names;
};

// Per-row result of the fingerprint test for rows of accounts with candidates.
constexpr uint32_t kSkip = kNone;      // the account has no candidates
constexpr uint32_t kMiss = kNone - 1;  // no candidate with the same fingerprint, date and amount

// What the pass decided for a row; the notes are written from it afterwards.
enum Outcome : uint8_t { kKeep, kDupFingerprint, kDupDateAmountPayee, kPossible, kCounterFrom, kSplitCounter };

bool same_folded_payee(std::string_view candidate_folded, std::string_view row_folded) {
    return candidate_folded == row_folded;
}

}  // namespace

bool CandidateStore::same_date(const Packed& c, std::string_view date) const {
    if (c.date & kOtherDate) return other_dates_[c.date & kDateBits] == date;
    auto packed = packed_date(date);
    return packed && *packed == (c.date & kDateBits);
}

std::string CandidateStore::date_text(const Packed& c) const {
    if (c.date & kOtherDate) return other_dates_[c.date & kDateBits];
    uint32_t v = c.date & kDateBits;
    std::string out = "0000-00-00";
    for (size_t k : {9, 8, 6, 5, 3, 2, 1, 0}) {
        out[k] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return out;
}

std::optional<uint32_t> CandidateStore::packed_date(std::string_view d) {
    if (d.size() != 10 || d[4] != '-' || d[7] != '-') return std::nullopt;
    uint32_t v = 0;
    for (size_t k : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (d[k] < '0' || d[k] > '9') return std::nullopt;
        v = v * 10 + static_cast<uint32_t>(d[k] - '0');
    }
    return v;
}

std::optional<uint32_t> CandidateStore::packed_fp(std::string_view fp) {
    if (fp.size() != 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : fp) {
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
        else return std::nullopt;
        v = v << 4 | digit;
    }
    return v;
}

void CandidateStore::add(uint32_t account, int64_t id, std::string_view date, int64_t amount,
                         std::optional<std::string_view> import_fp, std::optional<std::string_view> payee) {
    if (items_.size() >= kMiss - 1) fatal("staging: more duplicate candidates than 32-bit positions");
    if (account >= ranges_.size()) ranges_.resize(account + 1, Range{0, 0});
    auto pos = static_cast<uint32_t>(items_.size());
    Range& r = ranges_[account];
    if (r.begin == r.end) r.begin = r.end = pos;
    Packed c{};
    c.id = id;
    c.amount = amount;
    auto day = date_day_number(date);
    // Day numbers of four-digit years stay far inside 32 bits.
    c.day = day && *day > INT32_MIN && *day <= INT32_MAX ? static_cast<int32_t>(*day) : kNoDay;
    if (day && c.day == kNoDay) fatal("staging: a candidate's day number out of range");
    if (auto packed = packed_date(date)) {
        c.date = *packed;
    } else {
        c.date = kOtherDate | static_cast<uint32_t>(other_dates_.size());
        other_dates_.emplace_back(date);
    }
    if (import_fp) {
        if (auto packed = packed_fp(*import_fp)) {
            c.fp = *packed;
            c.date |= kHasFp;
        }
    }
    c.payee = kNone;
    if (payee) {
        auto found = payee_ids_.find(*payee);
        if (found != payee_ids_.end()) {
            c.payee = found->second;
        } else {
            c.payee = static_cast<uint32_t>(payees_.size());
            payees_.emplace_back(*payee);
            payee_ids_.emplace(std::string_view(payees_.back()), c.payee);
        }
    }
    items_.push_back(c);
    r.end = pos + 1;
}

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

StatusCounts classify_staged_rows(std::span<StagedRow> rows, const ClassifyInput& input, CandidateStore store,
                                  double& dedupe_ms) {
    const size_t n = rows.size();
    if (n > kMiss - 1) fatal("staging: more rows than 32-bit row numbers");
    const auto scan_start = Clock::now();

    std::vector<std::unique_ptr<CandidateIndex>> indexes(input.accounts.size());
    bool any_index = false;
    for (uint32_t a = 0; a < indexes.size(); ++a) {
        if (store.begin(a) == store.end(a)) continue;
        indexes[a] = std::make_unique<CandidateIndex>(store, a);
        any_index = true;
    }

    NameIds names;
    std::vector<uint32_t> own_ids;
    own_ids.reserve(input.lower_names.size());
    for (const auto& lower : input.lower_names) own_ids.push_back(names.of_lower(lower));

    // Scan: everything about a row that does not depend on earlier rows, on
    // chunk workers. The fingerprint test reads the indexes only; `used` is
    // not consulted by it.
    const ChunkSplit split = split_rows(n, worker_count(input.parallelism));
    auto chunk_begin = [&](size_t c) { return c * split.chunk; };
    auto chunk_end = [&](size_t c) { return std::min(n, (c + 1) * split.chunk); };
    std::vector<uint32_t> probe(any_index ? n : 0, kSkip);
    std::vector<ScanChunk> scans = run_scoped_workers(split.workers, [&](size_t c) {
        ScanChunk out;
        std::vector<TransferEntry> transfers;
        for (size_t i = chunk_begin(c); i < chunk_end(c); ++i) {
            const StagedRow& row = rows[i];
            if (row.account >= own_ids.size()) fatal("staging: a row without a staged account");
            if (any_index && indexes[row.account]) {
                const CandidateIndex& index = *indexes[row.account];
                uint32_t found = kMiss;
                if (row.fingerprint) {
                    if (auto fp = Store::packed_fp(*row.fingerprint)) {
                        uint32_t pos = index.by_fp.first(*fp);
                        if (pos != kNone && store.same_date(store.at(pos), row.date) &&
                            store.at(pos).amount == row.amount)
                            found = pos;
                    }
                }
                probe[i] = found;
            }
            transfer_list(row, transfers);
            if (transfers.empty()) continue;
            Event ev{};
            ev.row = static_cast<uint32_t>(i);
            ev.own = own_ids[row.account];
            ev.date = out.names.of_date(row.date);
            ev.first_entry = static_cast<uint32_t>(out.entries.size());
            ev.entries = static_cast<uint32_t>(transfers.size());
            ev.splits = row.splits.empty() ? 0 : 1;
            ev.cleared = static_cast<uint8_t>(row.cleared);
            for (const auto& t : transfers) out.entries.push_back(Entry{t.amount, out.names.of_written(t.to)});
            out.events.push_back(ev);
        }
        return out;
    });

    // The workers' local ids become shared ones, in chunk order, and are
    // put in place in each chunk's own lists. Events are numbered across the
    // chunks in file order; a chunk's events are the rows of that chunk.
    std::vector<std::vector<uint32_t>> to_shared(scans.size());
    std::vector<std::vector<uint32_t>> date_shared(scans.size());
    std::vector<size_t> event_offset(scans.size() + 1, 0);
    for (size_t c = 0; c < scans.size(); ++c) {
        for (const auto& lower : scans[c].names.lowers) to_shared[c].push_back(names.of_lower(lower));
        for (auto date : scans[c].names.other_dates) date_shared[c].push_back(names.of_other_date(date));
        event_offset[c + 1] = event_offset[c] + scans[c].events.size();
        if (scans[c].entries.size() >= kNone) fatal("staging: more transfers than 32-bit numbers");
    }
    const size_t event_count = event_offset.back();
    if (event_count >= kNone) fatal("staging: more transfers than 32-bit numbers");
    run_scoped_threads(scans.size(), [&](size_t c) {
        ScanChunk& scan = scans[c];
        for (Event& ev : scan.events)
            if (ev.date & kOtherDates) ev.date = date_shared[c][ev.date & ~kOtherDates];
        for (Entry& entry : scan.entries) entry.to = to_shared[c][entry.to];
        scan.names = LocalNames{};
        // The lists live until the notes are written; their growth slack
        // would sit beside the candidates.
        scan.events.shrink_to_fit();
        scan.entries.shrink_to_fit();
    });
    auto event_at = [&](size_t e) -> Event& {
        auto c = static_cast<size_t>(std::upper_bound(event_offset.begin(), event_offset.end(), e) -
                                     event_offset.begin()) - 1;
        return scans[c].events[e - event_offset[c]];
    };
    auto entry_of = [&](const Event& ev, uint32_t k) -> const Entry& {
        return scans[ev.row / split.chunk].entries[ev.first_entry + k];
    };
    if (any_index) dedupe_ms += ms_since(scan_start);

    // The order-dependent part: waiting transfers and the candidates already
    // used, in file order. Rows that neither have a transfer nor an account
    // with candidates cannot be touched here and are not visited.
    std::vector<uint8_t> outcome(n, kKeep);
    std::vector<char> used(store.size(), 0);
    std::vector<std::pair<uint32_t, std::string>> possible_notes;  // ascending rows
    std::vector<std::pair<uint32_t, uint32_t>> split_notes;       // row, account of the split row
    std::vector<SplitWrite> split_writes;
    std::vector<std::string> folded_payees(store.payee_count());
    std::vector<char> folded_done(store.payee_count(), 0);
    PendingTransfers pending;
    std::string folded;
    const double total = static_cast<double>(n);
    size_t next_report = 0;
    auto report_through = [&](size_t row) {
        while (next_report <= row && next_report < n) {
            if (input.progress) input.progress("stage", static_cast<double>(next_report) / total);
            next_report += 100000;
        }
    };

    // Step b beyond the fingerprint: walks that skip used candidates.
    auto walk_candidates = [&](size_t i) {
        const StagedRow& row = rows[i];
        CandidateIndex& index = *indexes[row.account];
        index.build_walks();
        std::optional<int64_t> day = date_day_number(row.date);
        if (!day) return;
        folded.clear();
        if (row.payee) fold_key_text(folded, *row.payee);
        for (uint32_t pos = index.by_day_amount->first(DayAmount{*day, row.amount}); pos != kNone;
             pos = index.by_day_amount->next(pos)) {
            if (used[pos]) continue;
            const auto& cand = store.at(pos);
            bool match = cand.payee == CandidateStore::kNone || !row.payee;
            if (!match) {
                if (!folded_done[cand.payee]) {
                    fold_key_text(folded_payees[cand.payee], *store.payee_text(cand));
                    folded_done[cand.payee] = 1;
                }
                match = same_folded_payee(folded_payees[cand.payee], folded);
            }
            if (match) {
                used[pos] = 1;
                outcome[i] = kDupDateAmountPayee;
                return;
            }
        }
        for (uint32_t pos = index.by_amount->first(row.amount); pos != kNone; pos = index.by_amount->next(pos)) {
            if (used[pos]) continue;
            const auto& cand = store.at(pos);
            if (cand.day == Store::kNoDay) continue;
            int64_t apart = cand.day - *day;
            if (apart < 4 && apart > -4) {
                used[pos] = 1;
                const std::string* payee = store.payee_text(cand);
                std::string note = "Looks like " + store.date_text(cand) + " " + (payee ? *payee : std::string());
                possible_notes.emplace_back(static_cast<uint32_t>(i), std::string(text::trim_whitespace(note)));
                outcome[i] = kPossible;
                return;
            }
        }
    };

    // Step b for a row of an account with candidates: the candidate with its
    // fingerprint when there is one, else the walks.
    auto test_duplicates = [&](size_t i) {
        if (probe[i] != kMiss) {
            used[probe[i]] = 1;
            outcome[i] = kDupFingerprint;
            return;
        }
        auto start = Clock::now();
        walk_candidates(i);
        dedupe_ms += ms_since(start);
    };

    auto visit = [&](size_t i, Event* ev, uint32_t ev_index) {
        // a. The other side of a transfer that waits.
        if (ev && !ev->splits && ev->entries == 1) {
            const Entry& entry = entry_of(*ev, 0);
            uint32_t waiting = pending.take_front(TransferKey{ev->own, entry.to, ev->date, entry.amount});
            if (waiting != kNone) {
                Event& taken = event_at(waiting);
                if (taken.splits) split_writes.push_back(SplitWrite{waiting, ev_index, kNone, static_cast<uint8_t>(1 + ev->cleared)});
                else taken.counter = static_cast<uint8_t>(1 + ev->cleared);
                rows[i].pair = taken.row;
                outcome[i] = kCounterFrom;
                return;
            }
        }
        // b. Duplicates of existing transactions.
        if (any_index && probe[i] != kSkip) test_duplicates(i);
        // c. The rule's note goes to every row left without another, when the
        // notes are written.
        if (!ev) return;
        // d. Transfers: pair with a waiting plain row, or wait.
        for (uint32_t k = 0; k < ev->entries; ++k) {
            const Entry& entry = entry_of(*ev, k);
            if (entry.to == ev->own) continue;
            if (ev->splits) {
                uint32_t other = pending.take_first(TransferKey{ev->own, entry.to, ev->date, entry.amount},
                                                    [&](uint32_t e) { return event_at(e).splits == 0; });
                if (other != kNone) {
                    const Event& taken = event_at(other);
                    outcome[taken.row] = kSplitCounter;
                    split_notes.emplace_back(taken.row, rows[i].account);
                    split_writes.push_back(SplitWrite{ev_index, ev_index, k, static_cast<uint8_t>(1 + taken.cleared)});
                    rows[taken.row].pair = static_cast<uint32_t>(i);
                    continue;
                }
            }
            // No row can carry the negation of the smallest amount, so such a
            // row would wait under a key nobody looks up.
            if (entry.amount == std::numeric_limits<int64_t>::min()) continue;
            pending.wait(TransferKey{entry.to, ev->own, ev->date, -entry.amount}, ev_index);
        }
    };

    // Keys of the row `kAhead` transfer rows on are fetched while this one is
    // decided; the first entry's keys cover plain transfers, most of them.
    constexpr size_t kAhead = 16;
    auto prefetch_event = [&](size_t e) {
        if (e >= event_count) return;
        const Event& ev = event_at(e);
        const Entry& entry = entry_of(ev, 0);
        pending.prefetch(TransferKey{ev.own, entry.to, ev.date, entry.amount});
        if (entry.amount != std::numeric_limits<int64_t>::min())
            pending.prefetch(TransferKey{entry.to, ev.own, ev.date, -entry.amount});
    };

    // Each transfer entry of a row looks up and waits under only its two
    // mirror keys, own|to|date|amount and to|own|date|-amount, so entries
    // whose key pairs differ never meet: each group of key pairs is decided on
    // its own worker, in file order, with its own table. What crosses groups
    // is written afterwards: the cleared states a split row's splits receive
    // from its own entries and from the rows that take it, and the split
    // rows' notes. The duplicate tests meet transfers only in that a row taken
    // as the other side skips them or has its status overwritten, so they
    // follow, in file order.
    const size_t groups = worker_count(input.parallelism);
    if (event_count > 0 && groups > 1) {
        struct GroupResult {
            std::vector<SplitWrite> counters;  // to rows with splits
            std::vector<std::pair<uint32_t, uint32_t>> split_notes;
        };
        std::vector<GroupResult> results = run_scoped_workers(groups, [&](size_t g) {
            GroupResult out;
            PendingTransfers mine;
            auto set_counter = [&](uint32_t e, Event& target, uint32_t by, uint32_t entry, uint8_t value) {
                if (target.splits) out.counters.push_back(SplitWrite{e, by, entry, value});
                else target.counter = value;  // a plain row is taken once
            };
            for (size_t c = 0; c < scans.size(); ++c) {
                for (size_t k = 0; k < scans[c].events.size(); ++k) {
                    Event& ev = scans[c].events[k];
                    const auto e = static_cast<uint32_t>(event_offset[c] + k);
                    for (uint32_t x = 0; x < ev.entries; ++x) {
                        const Entry& entry = entry_of(ev, x);
                        if (transfer_group(ev, entry, groups) != g) continue;
                        if (!ev.splits) {
                            uint32_t waiting =
                                mine.take_front(TransferKey{ev.own, entry.to, ev.date, entry.amount});
                            if (waiting != kNone) {
                                Event& taken = event_at(waiting);
                                set_counter(waiting, taken, e, kNone, static_cast<uint8_t>(1 + ev.cleared));
                                // Each row is taken once, by one group: the
                                // workers write distinct rows.
                                rows[ev.row].pair = taken.row;
                                outcome[ev.row] = kCounterFrom;
                                continue;
                            }
                        }
                        if (entry.to == ev.own) continue;
                        if (ev.splits) {
                            uint32_t other = mine.take_first(TransferKey{ev.own, entry.to, ev.date, entry.amount},
                                                             [&](uint32_t w) { return event_at(w).splits == 0; });
                            if (other != kNone) {
                                const Event& taken = event_at(other);
                                outcome[taken.row] = kSplitCounter;
                                out.split_notes.emplace_back(taken.row, rows[ev.row].account);
                                set_counter(e, ev, e, x, static_cast<uint8_t>(1 + taken.cleared));
                                rows[taken.row].pair = ev.row;
                                continue;
                            }
                        }
                        if (entry.amount == std::numeric_limits<int64_t>::min()) continue;
                        mine.wait(TransferKey{entry.to, ev.own, ev.date, -entry.amount}, e);
                    }
                }
            }
            return out;
        });
        for (auto& r : results) {
            split_writes.insert(split_writes.end(), r.counters.begin(), r.counters.end());
            split_notes.insert(split_notes.end(), r.split_notes.begin(), r.split_notes.end());
        }
        if (any_index) {
            for (size_t i = 0; i < n; ++i) {
                if (probe[i] != kSkip && outcome[i] != kCounterFrom) {
                    // A row a later split row takes keeps that status; the
                    // candidate it used stays used.
                    const uint8_t before = outcome[i];
                    test_duplicates(i);
                    if (before == kSplitCounter) outcome[i] = kSplitCounter;
                }
                if (i % 100000 == 0 && input.progress) input.progress("stage", static_cast<double>(i) / total);
            }
            next_report = n;
        }
    } else if (any_index) {
        size_t e = 0;
        for (size_t i = 0; i < n; ++i) {
            Event* ev = e < event_count && event_at(e).row == i ? &event_at(e) : nullptr;
            if (ev) prefetch_event(e + kAhead);
            visit(i, ev, static_cast<uint32_t>(e));
            if (ev) ++e;
            // e. Progress.
            if (i % 100000 == 0 && input.progress) input.progress("stage", static_cast<double>(i) / total);
        }
        next_report = n;
    } else {
        for (size_t e = 0; e < event_count; ++e) {
            prefetch_event(e + kAhead);
            Event& ev = event_at(e);
            report_through(ev.row);
            visit(ev.row, &ev, static_cast<uint32_t>(e));
        }
    }
    report_through(n);

    // The candidates and their indexes go before the notes come.
    indexes.clear();
    store = CandidateStore();
    std::vector<uint32_t>().swap(probe);
    std::vector<char>().swap(used);
    std::stable_sort(split_notes.begin(), split_notes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // File order: by split row, then by the visit that wrote (the split row's
    // own first, its entries in order, then the rows that took it).
    std::sort(split_writes.begin(), split_writes.end(), [](const SplitWrite& a, const SplitWrite& b) {
        return std::tie(a.event, a.by, a.entry) < std::tie(b.event, b.by, b.entry);
    });

    // Notes, statuses and the other sides' cleared states, each chunk worker
    // on its own rows, which it counts by status while they are at hand, and
    // the transfers left unpaired for the netting pass.
    std::vector<LooseTransfers> loose(split.workers);
    std::vector<StatusCounts> counts = run_scoped_workers(split.workers, [&](size_t c) {
        StatusCounts counted;
        const size_t begin = chunk_begin(c), end = chunk_end(c);
        auto by_row = [](const auto& entry, size_t row) { return entry.first < row; };
        auto possible = std::lower_bound(possible_notes.begin(), possible_notes.end(), begin, by_row);
        auto split_note = std::lower_bound(split_notes.begin(), split_notes.end(), begin, by_row);
        for (size_t i = begin; i < end; ++i) {
            StagedRow& row = rows[i];
            while (possible != possible_notes.end() && possible->first < i) ++possible;
            while (split_note != split_notes.end() && split_note->first < i) ++split_note;
            switch (outcome[i]) {
                case kKeep:
                    if (input.rule_hit[i]) row.note = "Categorised by a rule";
                    break;
                case kDupFingerprint: mark(row, RowStatus::Duplicate, "Same import fingerprint"); break;
                case kDupDateAmountPayee: mark(row, RowStatus::Duplicate, "Same date, amount and payee"); break;
                case kPossible:
                    if (possible == possible_notes.end() || possible->first != i)
                        fatal("staging: a possible duplicate without its note");
                    mark(row, RowStatus::Possible, std::move(possible->second));
                    break;
                case kCounterFrom:
                    mark(row, RowStatus::Counterpart, "Other side of transfer from " + *row.transfer);
                    break;
                case kSplitCounter: {
                    if (split_note == split_notes.end() || split_note->first != i)
                        fatal("staging: a split transfer's other side without its note");
                    mark(row, RowStatus::Counterpart,
                         "Other side of a split transfer in " + input.accounts.at(split_note->second).name);
                    break;
                }
            }
            switch (row.status) {
                case RowStatus::New: ++counted.new_; break;
                case RowStatus::Duplicate: ++counted.duplicate; break;
                case RowStatus::Possible: ++counted.possible; break;
                case RowStatus::Counterpart: ++counted.counterpart; break;
            }
        }
        for (const Event& ev : scans[c].events)
            if (ev.counter) rows[ev.row].counter_cleared = static_cast<Cleared>(ev.counter - 1);
        auto by_event = [](const SplitWrite& w, size_t e) { return w.event < e; };
        for (auto w = std::lower_bound(split_writes.begin(), split_writes.end(), event_offset[c], by_event);
             w != split_writes.end() && w->event < event_offset[c + 1]; ++w) {
            const Event& ev = event_at(w->event);
            std::vector<QifSplit>& splits = rows[ev.row].splits;
            const auto cleared = static_cast<Cleared>(w->value - 1);
            // The taker's key mirrors the waiting entry's: its account is the
            // entry's target, its amount the negation.
            uint32_t to = kNone;
            int64_t amount = 0;
            if (w->entry == kNone) {
                const Event& taker = event_at(w->by);
                to = taker.own;
                amount = -entry_of(taker, 0).amount;
            }
            uint32_t k = 0;
            for (QifSplit& s : splits) {
                if (!s.transfer) continue;
                const Entry& entry = entry_of(ev, k);
                if (w->entry == kNone ? (!s.counter_cleared && entry.amount == amount && entry.to == to)
                                      : k == w->entry) {
                    s.counter_cleared = cleared;
                    break;
                }
                ++k;
            }
        }
        for (const Event& ev : scans[c].events) {
            if (outcome[ev.row] != kKeep) continue;
            if (!ev.splits) {
                const Entry& entry = entry_of(ev, 0);
                if (!ev.counter && entry.to != ev.own)
                    loose[c].plain.push_back(
                        LooseSide{ev.row, LooseSide::kNoLine, ev.own, entry.to, ev.date, entry.amount});
                continue;
            }
            const std::vector<QifSplit>& splits = rows[ev.row].splits;
            uint32_t k = 0;
            for (uint32_t j = 0; j < splits.size(); ++j) {
                if (!splits[j].transfer) continue;
                const Entry& entry = entry_of(ev, k++);
                if (!splits[j].counter_cleared && entry.to != ev.own)
                    loose[c].lines.push_back(LooseSide{ev.row, j, ev.own, entry.to, ev.date, entry.amount});
            }
        }
        return counted;
    });
    StatusCounts total_counts;
    for (const auto& c : counts) {
        total_counts.new_ += c.new_;
        total_counts.duplicate += c.duplicate;
        total_counts.possible += c.possible;
        total_counts.counterpart += c.counterpart;
    }
    std::vector<uint32_t> file_accounts;
    for (const auto& account : input.accounts)
        if (account.rows > 0 && account.idx < own_ids.size()) file_accounts.push_back(own_ids[account.idx]);
    const uint64_t netted = pair_netted_transfers(rows, input.accounts, file_accounts, loose);
    total_counts.new_ -= netted;
    total_counts.counterpart += netted;
    return total_counts;
}

}  // namespace brackwin::fast_import
