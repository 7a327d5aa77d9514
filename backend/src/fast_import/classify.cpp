// The decisions are those of one pass in file order, made in phases:
//   1. Scan: chunk workers do for every row what does not depend on earlier
//      rows: the fingerprint test against the candidates, and the transfer
//      list with its names and date as ids (transfer_events.hpp).
//   2. Share: the workers' local ids become the pass's shared ones.
//   3. Decide: the order-dependent part runs over those compact records only:
//      transfer pairing on one worker per group of mirror keys (in the pass
//      itself when there is one worker), then the duplicate tests that
//      consume candidates, in file order on one thread.
//   4. Write: the candidates go, then chunk workers write the statuses and
//      notes into the rows, with the other sides' cleared states (per split
//      for a split row) in file order; a row marked as the other side of a
//      transfer also records the row it answers.
//   5. Net: transfers left unpaired meet the split lines whose sum they are
//      (netted_transfers.hpp).
#include "fast_import/classify.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <span>
#include <tuple>
#include <utility>

#include "base/clock.hpp"
#include "base/fatal.hpp"
#include "base/text.hpp"
#include "fast_import/candidate_index.hpp"
#include "fast_import/fingerprints.hpp"
#include "fast_import/netted_transfers.hpp"
#include "fast_import/pending_transfers.hpp"
#include "fast_import/transfer_events.hpp"
#include "base/workers.hpp"

namespace brackwin::fast_import {

namespace {

// Progress is reported every this many rows.
constexpr size_t kProgressRows = 100000;

// Keys of the row this many transfer rows on are fetched while one is decided.
constexpr size_t kPrefetchAhead = 16;

// Per-row result of the fingerprint test for rows of accounts with candidates.
constexpr uint32_t kSkip = kNone;      // the account has no candidates
constexpr uint32_t kMiss = kNone - 1;  // no candidate that the row's fingerprint finds

// What the pass decided for a row; the notes are written from it afterwards.
enum Outcome : uint8_t { kKeep, kDupFingerprint, kDupDateAmountPayee, kPossible, kCounterFrom, kSplitCounter };

void mark(StagedRow& row, RowStatus status, RowText note) {
    row.status = status;
    row.include = false;
    row.note = std::move(note);
}

bool same_folded_payee(std::string_view candidate_folded, std::string_view row_folded) {
    return candidate_folded == row_folded;
}

class ClassifyPass {
public:
    ClassifyPass(std::span<StagedRow> rows, const ClassifyInput& input, CandidateStore store, double& dedupe_ms)
        : rows_(rows), input_(input), store_(std::move(store)), dedupe_ms_(dedupe_ms), n_(rows.size()),
          split_(split_rows(n_, worker_count(input.parallelism))) {}

    StatusCounts run() {
        if (n_ > kPositionLimit) fatal("staging: more rows than 32-bit row numbers");
        const auto scan_start = Clock::now();
        build_indexes();
        scan();
        share_ids();
        if (any_index_) dedupe_ms_ += ms_since(scan_start);
        decide();
        report_through(n_);
        release_candidates();
        return write_rows();
    }

private:
    size_t chunk_begin(size_t c) const { return c * split_.chunk; }
    size_t chunk_end(size_t c) const { return std::min(n_, (c + 1) * split_.chunk); }

    TransferEvent& event_at(size_t e) {
        auto c = static_cast<size_t>(std::upper_bound(event_offset_.begin(), event_offset_.end(), e) -
                                     event_offset_.begin()) - 1;
        return scans_[c].events[e - event_offset_[c]];
    }
    const TransferEntry& entry_of(const TransferEvent& ev, uint32_t k) const {
        return scans_[ev.row / split_.chunk].entries[ev.first_entry + k];
    }

    void report_through(size_t row) {
        while (next_report_ <= row && next_report_ < n_) {
            if (input_.progress) input_.progress("stage", static_cast<double>(next_report_) / total());
            next_report_ += kProgressRows;
        }
    }
    void report_at(size_t i) const {
        if (i % kProgressRows == 0 && input_.progress) input_.progress("stage", static_cast<double>(i) / total());
    }
    double total() const { return static_cast<double>(n_); }

    void build_indexes() {
        indexes_.resize(input_.accounts.size());
        for (uint32_t a = 0; a < indexes_.size(); ++a) {
            if (store_.begin(a) == store_.end(a)) continue;
            indexes_[a] = std::make_unique<CandidateIndex>(store_, a);
            any_index_ = true;
        }
    }

    // 1. Everything about a row that does not depend on earlier rows, on chunk
    // workers. The fingerprint test reads the indexes only; `used_` is not
    // consulted by it.
    void scan() {
        own_ids_.reserve(input_.lower_names.size());
        for (const auto& lower : input_.lower_names) own_ids_.push_back(names_.of_lower(lower));
        probe_.assign(any_index_ ? n_ : 0, kSkip);
        scans_ = run_scoped_workers(split_.workers, [&](size_t c) {
            ScanChunk out;
            std::vector<RowTransfer> transfers;
            for (size_t i = chunk_begin(c); i < chunk_end(c); ++i) {
                const StagedRow& row = rows_[i];
                if (row.account >= own_ids_.size()) fatal("staging: a row without a staged account");
                if (any_index_ && indexes_[row.account]) probe_[i] = probe_fingerprint(*indexes_[row.account], row);
                transfer_list(row, transfers);
                if (transfers.empty()) continue;
                TransferEvent ev{};
                ev.row = static_cast<uint32_t>(i);
                ev.own = own_ids_[row.account];
                ev.date = out.names.of_date(row.date);
                ev.first_entry = static_cast<uint32_t>(out.entries.size());
                ev.entries = static_cast<uint32_t>(transfers.size());
                ev.splits = row.splits.empty() ? 0 : 1;
                ev.cleared = static_cast<uint8_t>(row.cleared);
                for (const auto& t : transfers)
                    out.entries.push_back(TransferEntry{t.amount, out.names.of_written(t.to)});
                out.events.push_back(ev);
            }
            return out;
        });
    }

    // The candidate with the row's fingerprint, or kMiss. It is the row as
    // imported before, whatever the user has since corrected in it; it must
    // still agree on the date or the amount, so that two different rows whose
    // 32-bit fingerprints happen to collide are not taken for one.
    uint32_t probe_fingerprint(const CandidateIndex& index, const StagedRow& row) const {
        if (!row.fingerprint) return kMiss;
        auto fp = CandidateStore::packed_fp(*row.fingerprint);
        if (!fp) return kMiss;
        uint32_t pos = index.by_fp.first(*fp);
        if (pos != kNone && (store_.same_date(store_.at(pos), row.date) || store_.at(pos).amount == row.amount))
            return pos;
        return kMiss;
    }

    // 2. The workers' local ids become shared ones, in chunk order, and are
    // put in place in each chunk's own lists. Events are numbered across the
    // chunks in file order; a chunk's events are the rows of that chunk.
    void share_ids() {
        std::vector<std::vector<uint32_t>> to_shared(scans_.size());
        std::vector<std::vector<uint32_t>> date_shared(scans_.size());
        event_offset_.assign(scans_.size() + 1, 0);
        for (size_t c = 0; c < scans_.size(); ++c) {
            for (const auto& lower : scans_[c].names.lowers) to_shared[c].push_back(names_.of_lower(lower));
            for (auto date : scans_[c].names.other_dates) date_shared[c].push_back(names_.of_other_date(date));
            event_offset_[c + 1] = event_offset_[c] + scans_[c].events.size();
            if (scans_[c].entries.size() >= kNone) fatal("staging: more transfers than 32-bit numbers");
        }
        event_count_ = event_offset_.back();
        if (event_count_ >= kNone) fatal("staging: more transfers than 32-bit numbers");
        run_scoped_threads(scans_.size(), [&](size_t c) {
            ScanChunk& scan = scans_[c];
            for (TransferEvent& ev : scan.events)
                if (ev.date & kOtherDates) ev.date = date_shared[c][ev.date & ~kOtherDates];
            for (TransferEntry& entry : scan.entries) entry.to = to_shared[c][entry.to];
            scan.names = LocalNames{};
            // The lists live until the notes are written; their growth slack
            // would sit beside the candidates.
            scan.events.shrink_to_fit();
            scan.entries.shrink_to_fit();
        });
    }

    // 3. The order-dependent part: waiting transfers and the candidates
    // already used, in file order. Rows that neither have a transfer nor an
    // account with candidates cannot be touched here and are not visited.
    void decide() {
        outcome_.assign(n_, kKeep);
        used_.assign(store_.size(), 0);
        folded_payees_.resize(store_.payee_count());
        folded_done_.assign(store_.payee_count(), 0);
        const size_t groups = worker_count(input_.parallelism);
        if (event_count_ > 0 && groups > 1) {
            pair_transfers_in_groups(groups);
            if (any_index_) test_duplicates_in_file_order();
        } else if (any_index_) {
            size_t e = 0;
            for (size_t i = 0; i < n_; ++i) {
                TransferEvent* ev = e < event_count_ && event_at(e).row == i ? &event_at(e) : nullptr;
                if (ev) prefetch_event(e + kPrefetchAhead);
                visit(i, ev, static_cast<uint32_t>(e));
                if (ev) ++e;
                // e. Progress.
                report_at(i);
            }
            next_report_ = n_;
        } else {
            for (size_t e = 0; e < event_count_; ++e) {
                prefetch_event(e + kPrefetchAhead);
                TransferEvent& ev = event_at(e);
                report_through(ev.row);
                visit(ev.row, &ev, static_cast<uint32_t>(e));
            }
        }
    }

    // Step b beyond the fingerprint: walks that skip used candidates.
    void walk_candidates(size_t i) {
        const StagedRow& row = rows_[i];
        CandidateIndex& index = *indexes_[row.account];
        index.build_walks();
        std::optional<int64_t> day = date_day_number(row.date);
        if (!day) return;
        folded_.clear();
        if (row.payee) fold_key_text(folded_, *row.payee);
        for (uint32_t pos = index.by_day_amount->first(DayAmount{*day, row.amount}); pos != kNone;
             pos = index.by_day_amount->next(pos)) {
            if (used_[pos]) continue;
            const auto& cand = store_.at(pos);
            bool match = cand.payee == CandidateStore::kNone || !row.payee;
            if (!match) {
                if (!folded_done_[cand.payee]) {
                    fold_key_text(folded_payees_[cand.payee], *store_.payee_text(cand));
                    folded_done_[cand.payee] = 1;
                }
                match = same_folded_payee(folded_payees_[cand.payee], folded_);
            }
            if (match) {
                used_[pos] = 1;
                outcome_[i] = kDupDateAmountPayee;
                return;
            }
        }
        for (uint32_t pos = index.by_amount->first(row.amount); pos != kNone; pos = index.by_amount->next(pos)) {
            if (used_[pos]) continue;
            const auto& cand = store_.at(pos);
            if (cand.day == CandidateStore::kNoDay) continue;
            int64_t apart = cand.day - *day;
            if (apart <= kPossibleDuplicateDays && apart >= -kPossibleDuplicateDays) {
                used_[pos] = 1;
                const std::string* payee = store_.payee_text(cand);
                std::string note = "Looks like " + store_.date_text(cand) + " " + (payee ? *payee : std::string());
                possible_notes_.emplace_back(static_cast<uint32_t>(i), std::string(text::trim_whitespace(note)));
                outcome_[i] = kPossible;
                return;
            }
        }
    }

    // Step b for a row of an account with candidates: the candidate with its
    // fingerprint when there is one, else the walks.
    void test_duplicates(size_t i) {
        if (probe_[i] != kMiss) {
            used_[probe_[i]] = 1;
            outcome_[i] = kDupFingerprint;
            return;
        }
        auto start = Clock::now();
        walk_candidates(i);
        dedupe_ms_ += ms_since(start);
    }

    // One row in file order, transfers and duplicates together.
    void visit(size_t i, TransferEvent* ev, uint32_t ev_index) {
        // a. The other side of a transfer that waits.
        if (ev && !ev->splits && ev->entries == 1) {
            const TransferEntry& entry = entry_of(*ev, 0);
            uint32_t waiting = pending_.take_front(TransferKey{ev->own, entry.to, ev->date, entry.amount});
            if (waiting != kNone) {
                TransferEvent& taken = event_at(waiting);
                if (taken.splits)
                    split_writes_.push_back(SplitWrite{waiting, ev_index, kNone, static_cast<uint8_t>(1 + ev->cleared)});
                else taken.counter = static_cast<uint8_t>(1 + ev->cleared);
                rows_[i].pair = taken.row;
                outcome_[i] = kCounterFrom;
                return;
            }
        }
        // b. Duplicates of existing transactions.
        if (any_index_ && probe_[i] != kSkip) test_duplicates(i);
        // c. The rule's note goes to every row left without another, when the
        // notes are written.
        if (!ev) return;
        // d. Transfers: pair with a waiting plain row, or wait.
        for (uint32_t k = 0; k < ev->entries; ++k) {
            const TransferEntry& entry = entry_of(*ev, k);
            if (entry.to == ev->own) continue;
            if (ev->splits) {
                uint32_t other = pending_.take_first(TransferKey{ev->own, entry.to, ev->date, entry.amount},
                                                     [&](uint32_t e) { return event_at(e).splits == 0; });
                if (other != kNone) {
                    const TransferEvent& taken = event_at(other);
                    outcome_[taken.row] = kSplitCounter;
                    split_notes_.emplace_back(taken.row, rows_[i].account);
                    split_writes_.push_back(SplitWrite{ev_index, ev_index, k, static_cast<uint8_t>(1 + taken.cleared)});
                    rows_[taken.row].pair = static_cast<uint32_t>(i);
                    continue;
                }
            }
            // No row can carry the negation of the smallest amount, so such a
            // row would wait under a key nobody looks up.
            if (entry.amount == std::numeric_limits<int64_t>::min()) continue;
            pending_.wait(TransferKey{entry.to, ev->own, ev->date, -entry.amount}, ev_index);
        }
    }

    // The first entry's keys cover plain transfers, most of them.
    void prefetch_event(size_t e) {
        if (e >= event_count_) return;
        const TransferEvent& ev = event_at(e);
        const TransferEntry& entry = entry_of(ev, 0);
        pending_.prefetch(TransferKey{ev.own, entry.to, ev.date, entry.amount});
        if (entry.amount != std::numeric_limits<int64_t>::min())
            pending_.prefetch(TransferKey{entry.to, ev.own, ev.date, -entry.amount});
    }

    // Each transfer entry of a row looks up and waits under only its two
    // mirror keys, own|to|date|amount and to|own|date|-amount, so entries
    // whose key pairs differ never meet: each group of key pairs is decided on
    // its own worker, in file order, with its own table. What crosses groups
    // is written afterwards: the cleared states a split row's splits receive
    // from its own entries and from the rows that take it, and the split
    // rows' notes.
    void pair_transfers_in_groups(size_t groups) {
        struct GroupResult {
            std::vector<SplitWrite> counters;  // to rows with splits
            std::vector<std::pair<uint32_t, uint32_t>> split_notes;
        };
        std::vector<GroupResult> results = run_scoped_workers(groups, [&](size_t g) {
            GroupResult out;
            PendingTransfers mine;
            auto set_counter = [&](uint32_t e, TransferEvent& target, uint32_t by, uint32_t entry, uint8_t value) {
                if (target.splits) out.counters.push_back(SplitWrite{e, by, entry, value});
                else target.counter = value;  // a plain row is taken once
            };
            for (size_t c = 0; c < scans_.size(); ++c) {
                for (size_t k = 0; k < scans_[c].events.size(); ++k) {
                    TransferEvent& ev = scans_[c].events[k];
                    const auto e = static_cast<uint32_t>(event_offset_[c] + k);
                    for (uint32_t x = 0; x < ev.entries; ++x) {
                        const TransferEntry& entry = entry_of(ev, x);
                        if (transfer_group(ev, entry, groups) != g) continue;
                        if (!ev.splits) {
                            uint32_t waiting = mine.take_front(TransferKey{ev.own, entry.to, ev.date, entry.amount});
                            if (waiting != kNone) {
                                TransferEvent& taken = event_at(waiting);
                                set_counter(waiting, taken, e, kNone, static_cast<uint8_t>(1 + ev.cleared));
                                // Each row is taken once, by one group: the
                                // workers write distinct rows.
                                rows_[ev.row].pair = taken.row;
                                outcome_[ev.row] = kCounterFrom;
                                continue;
                            }
                        }
                        if (entry.to == ev.own) continue;
                        if (ev.splits) {
                            uint32_t other = mine.take_first(TransferKey{ev.own, entry.to, ev.date, entry.amount},
                                                             [&](uint32_t w) { return event_at(w).splits == 0; });
                            if (other != kNone) {
                                const TransferEvent& taken = event_at(other);
                                outcome_[taken.row] = kSplitCounter;
                                out.split_notes.emplace_back(taken.row, rows_[ev.row].account);
                                set_counter(e, ev, e, x, static_cast<uint8_t>(1 + taken.cleared));
                                rows_[taken.row].pair = ev.row;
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
            split_writes_.insert(split_writes_.end(), r.counters.begin(), r.counters.end());
            split_notes_.insert(split_notes_.end(), r.split_notes.begin(), r.split_notes.end());
        }
    }

    // The duplicate tests meet transfers only in that a row taken as the
    // other side skips them or has its status overwritten, so they follow the
    // grouped pairing, in file order.
    void test_duplicates_in_file_order() {
        for (size_t i = 0; i < n_; ++i) {
            if (probe_[i] != kSkip && outcome_[i] != kCounterFrom) {
                // A row a later split row takes keeps that status; the
                // candidate it used stays used.
                const uint8_t before = outcome_[i];
                test_duplicates(i);
                if (before == kSplitCounter) outcome_[i] = kSplitCounter;
            }
            report_at(i);
        }
        next_report_ = n_;
    }

    // The candidates and their indexes go before the notes come.
    void release_candidates() {
        indexes_.clear();
        store_ = CandidateStore();
        std::vector<uint32_t>().swap(probe_);
        std::vector<char>().swap(used_);
        std::stable_sort(split_notes_.begin(), split_notes_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // File order: by split row, then by the visit that wrote (the split
        // row's own first, its entries in order, then the rows that took it).
        std::sort(split_writes_.begin(), split_writes_.end(), [](const SplitWrite& a, const SplitWrite& b) {
            return std::tie(a.event, a.by, a.entry) < std::tie(b.event, b.by, b.entry);
        });
    }

    // 4. Notes, statuses and the other sides' cleared states, each chunk
    // worker on its own rows, which it counts by status while they are at
    // hand, and the transfers left unpaired for the netting pass.
    StatusCounts write_rows() {
        std::vector<LooseTransfers> loose(split_.workers);
        std::vector<StatusCounts> counts =
            run_scoped_workers(split_.workers, [&](size_t c) { return write_chunk(c, loose[c]); });
        StatusCounts total_counts;
        for (const auto& c : counts) {
            total_counts.new_ += c.new_;
            total_counts.duplicate += c.duplicate;
            total_counts.possible += c.possible;
            total_counts.counterpart += c.counterpart;
        }
        // 5. Transfers netted over several split lines.
        std::vector<uint32_t> file_accounts;
        for (const auto& account : input_.accounts)
            if (account.rows > 0 && account.idx < own_ids_.size()) file_accounts.push_back(own_ids_[account.idx]);
        const uint64_t netted = pair_netted_transfers(rows_, input_.accounts, file_accounts, loose);
        total_counts.new_ -= netted;
        total_counts.counterpart += netted;
        return total_counts;
    }

    StatusCounts write_chunk(size_t c, LooseTransfers& loose) {
        StatusCounts counted;
        const size_t begin = chunk_begin(c), end = chunk_end(c);
        auto by_row = [](const auto& entry, size_t row) { return entry.first < row; };
        auto possible = std::lower_bound(possible_notes_.begin(), possible_notes_.end(), begin, by_row);
        auto split_note = std::lower_bound(split_notes_.begin(), split_notes_.end(), begin, by_row);
        TextInterner notes;  // a few notes repeat over many rows
        for (size_t i = begin; i < end; ++i) {
            StagedRow& row = rows_[i];
            while (possible != possible_notes_.end() && possible->first < i) ++possible;
            while (split_note != split_notes_.end() && split_note->first < i) ++split_note;
            switch (outcome_[i]) {
                case kKeep:
                    if (input_.rule_hit[i]) row.note = notes.intern("Categorised by a rule");
                    break;
                case kDupFingerprint: mark(row, RowStatus::Duplicate, notes.intern("Same import fingerprint")); break;
                case kDupDateAmountPayee: mark(row, RowStatus::Duplicate, notes.intern("Same date, amount and payee")); break;
                case kPossible:
                    if (possible == possible_notes_.end() || possible->first != i)
                        fatal("staging: a possible duplicate without its note");
                    mark(row, RowStatus::Possible, notes.intern(possible->second));
                    break;
                case kCounterFrom:
                    mark(row, RowStatus::Counterpart, notes.intern("Other side of transfer from " + std::string(*row.transfer)));
                    break;
                case kSplitCounter: {
                    if (split_note == split_notes_.end() || split_note->first != i)
                        fatal("staging: a split transfer's other side without its note");
                    mark(row, RowStatus::Counterpart,
                         notes.intern("Other side of a split transfer in " + input_.accounts.at(split_note->second).name));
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
        for (const TransferEvent& ev : scans_[c].events)
            if (ev.counter) rows_[ev.row].counter_cleared = static_cast<Cleared>(ev.counter - 1);
        write_split_counters(c);
        collect_loose(c, loose);
        return counted;
    }

    // The transfers of chunk `c` that no other side took, in file order.
    void collect_loose(size_t c, LooseTransfers& loose) const {
        for (const TransferEvent& ev : scans_[c].events) {
            if (outcome_[ev.row] != kKeep) continue;
            if (!ev.splits) {
                const TransferEntry& entry = entry_of(ev, 0);
                if (!ev.counter && entry.to != ev.own)
                    loose.plain.push_back(LooseSide{ev.row, LooseSide::kNoLine, ev.own, entry.to, ev.date, entry.amount});
                continue;
            }
            const auto& splits = rows_[ev.row].splits;
            uint32_t k = 0;
            for (uint32_t j = 0; j < splits.size(); ++j) {
                if (!splits[j].transfer) continue;
                const TransferEntry& entry = entry_of(ev, k++);
                if (!splits[j].counter_cleared && entry.to != ev.own)
                    loose.lines.push_back(LooseSide{ev.row, j, ev.own, entry.to, ev.date, entry.amount});
            }
        }
    }

    // The cleared states the split rows of chunk `c` receive, in file order.
    void write_split_counters(size_t c) {
        auto by_event = [](const SplitWrite& w, size_t e) { return w.event < e; };
        for (auto w = std::lower_bound(split_writes_.begin(), split_writes_.end(), event_offset_[c], by_event);
             w != split_writes_.end() && w->event < event_offset_[c + 1]; ++w) {
            const TransferEvent& ev = event_at(w->event);
            auto& splits = rows_[ev.row].splits;
            const auto cleared = static_cast<Cleared>(w->value - 1);
            // The taker's key mirrors the waiting entry's: its account is the
            // entry's target, its amount the negation.
            uint32_t to = kNone;
            int64_t amount = 0;
            if (w->entry == kNone) {
                const TransferEvent& taker = event_at(w->by);
                to = taker.own;
                amount = -entry_of(taker, 0).amount;
            }
            uint32_t k = 0;
            for (QifSplit& s : splits) {
                if (!s.transfer) continue;
                const TransferEntry& entry = entry_of(ev, k);
                if (w->entry == kNone ? (!s.counter_cleared && entry.amount == amount && entry.to == to)
                                      : k == w->entry) {
                    s.counter_cleared = cleared;
                    break;
                }
                ++k;
            }
        }
    }

    std::span<StagedRow> rows_;
    const ClassifyInput& input_;
    CandidateStore store_;
    double& dedupe_ms_;
    const size_t n_;
    const ChunkSplit split_;

    std::vector<std::unique_ptr<CandidateIndex>> indexes_;
    bool any_index_ = false;
    NameIds names_;
    std::vector<uint32_t> own_ids_;
    std::vector<uint32_t> probe_;
    std::vector<ScanChunk> scans_;
    std::vector<size_t> event_offset_;
    size_t event_count_ = 0;

    std::vector<uint8_t> outcome_;
    std::vector<char> used_;
    std::vector<std::pair<uint32_t, std::string>> possible_notes_;  // ascending rows
    std::vector<std::pair<uint32_t, uint32_t>> split_notes_;       // row, account of the split row
    std::vector<SplitWrite> split_writes_;
    std::vector<std::string> folded_payees_;
    std::vector<char> folded_done_;
    PendingTransfers pending_;
    std::string folded_;
    size_t next_report_ = 0;
};

}  // namespace

StatusCounts classify_staged_rows(std::span<StagedRow> rows, const ClassifyInput& input, CandidateStore candidates,
                                  double& dedupe_ms) {
    return ClassifyPass(rows, input, std::move(candidates), dedupe_ms).run();
}

}  // namespace brackwin::fast_import
