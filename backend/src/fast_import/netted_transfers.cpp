// Works on what the pairing left over, keyed by ids. A large file leaves many
// single lines and rows unpaired (transfers whose other side lies outside the
// file); they cost a pass over their ids, and the maps are built only when a
// group of several lines or two split rows facing each other call for them.
#include "fast_import/netted_transfers.hpp"

#include <algorithm>
#include <deque>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "fast_import/fast_hash.hpp"

namespace brackwin::fast_import {

namespace {

struct Key {
    uint32_t own, to, date;
    int64_t amount;
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    size_t operator()(const Key& k) const {
        uint64_t h = (uint64_t{k.own} << 32 | k.to) * 0x9E3779B97F4A7C15ULL;
        h ^= (uint64_t{k.date} << 32 ^ static_cast<uint64_t>(k.amount)) * 0xC2B2AE3D27D4EB4FULL;
        return static_cast<size_t>(keyed_mix(h));
    }
};

// A row's open lines to one account.
struct Group {
    const LooseSide* first;
    uint32_t row, own, to, date;
    std::vector<uint32_t> lines;  // indexes into the row's splits
    int64_t sum = 0;
    bool overflow = false;
};

// Calls f(side) for the sides of every chunk, in file order.
template <typename F>
void each_line(const std::vector<LooseTransfers>& chunks, F&& f) {
    for (const auto& chunk : chunks)
        for (const LooseSide& s : chunk.lines) f(s);
}

std::vector<Group> line_groups(const std::vector<LooseTransfers>& chunks) {
    std::vector<Group> groups;
    size_t row_start = 0;
    uint32_t row = LooseSide::kNoLine;
    each_line(chunks, [&](const LooseSide& s) {
        if (s.row != row) row_start = groups.size();
        row = s.row;
        auto same = std::find_if(groups.begin() + static_cast<std::ptrdiff_t>(row_start), groups.end(),
                                 [&](const Group& g) { return g.to == s.to; });
        if (same == groups.end()) {
            groups.push_back(Group{&s, s.row, s.own, s.to, s.date, {}, 0, false});
            same = groups.end() - 1;
        }
        same->lines.push_back(s.line);
        same->overflow = same->overflow || __builtin_add_overflow(same->sum, s.amount, &same->sum);
    });
    return groups;
}

void note_unpaired(TextInterner& notes, StagedRow& row, const RowText& target) {
    if (row.status == RowStatus::New && !row.note && target) row.note = notes.intern(unpaired_transfer_note(*target));
}

}  // namespace

std::string unpaired_transfer_note(std::string_view account) {
    return "Other side in " + std::string(account) + " not found; the import adds one";
}

uint64_t pair_netted_transfers(std::span<StagedRow> rows, const std::vector<StageAccount>& accounts,
                               const std::vector<uint32_t>& file_accounts, const std::vector<LooseTransfers>& loose) {
    auto in_file = [&](uint32_t id) { return std::find(file_accounts.begin(), file_accounts.end(), id) != file_accounts.end(); };
    auto line_target = [&](const LooseSide& s) -> const RowText& {
        return rows[s.row].splits.at(s.line).transfer;
    };
    uint64_t paired = 0;
    TextInterner notes;  // one copy of each note over the rows it lands on
    std::vector<Group> groups = line_groups(loose);
    std::vector<Group*> failed;
    if (std::any_of(groups.begin(), groups.end(), [](const Group& g) { return g.lines.size() > 1; })) {
        std::unordered_map<Key, std::deque<uint32_t>, KeyHash> waiting;
        for (const auto& chunk : loose)
            for (const LooseSide& p : chunk.plain) waiting[Key{p.own, p.to, p.date, p.amount}].push_back(p.row);
        for (Group& g : groups) {
            if (g.lines.size() < 2) continue;
            std::deque<uint32_t>* queue = nullptr;
            if (!g.overflow) {
                auto found = waiting.find(Key{g.to, g.own, g.date, 0 - g.sum});
                if (found != waiting.end() && !found->second.empty()) queue = &found->second;
            }
            if (!queue) {
                if (in_file(g.to)) failed.push_back(&g);
                continue;
            }
            StagedRow& other = rows[queue->front()];
            queue->pop_front();
            other.status = RowStatus::Counterpart;
            other.include = false;
            other.note = notes.intern("Other side of a split transfer in " + accounts.at(rows[g.row].account).name);
            other.pair = g.row;
            for (uint32_t k : g.lines) rows[g.row].splits[k].counter_cleared = other.cleared;
            ++paired;
        }
    }

    // Failed groups: the split row and the rows of their target on that date.
    std::unordered_set<Key, KeyHash> facing_groups;
    for (const Group* g : failed) {
        note_unpaired(notes, rows[g->row], line_target(*g->first));
        facing_groups.insert(Key{g->to, g->own, g->date, 0});
    }
    if (!facing_groups.empty())
        for (const auto& chunk : loose)
            for (const LooseSide& p : chunk.plain)
                if (facing_groups.contains(Key{p.own, p.to, p.date, 0}))
                    note_unpaired(notes, rows[p.row], rows[p.row].transfer);

    // Split rows facing each other: first by account pair, a handful, then
    // by date for the lines whose pair has a mirror.
    // Lines come in runs of one account pair (a register section at a time),
    // so each run asks once.
    std::unordered_set<Key, KeyHash> pairs;
    Key last{LooseSide::kNoLine, LooseSide::kNoLine, 0, 0};
    each_line(loose, [&](const LooseSide& s) {
        const Key pair{s.own, s.to, 0, 0};
        if (pair == last) return;
        last = pair;
        if (in_file(s.to)) pairs.insert(pair);
    });
    std::unordered_set<Key, KeyHash> dated;
    std::vector<const LooseSide*> mirrored;
    last = Key{LooseSide::kNoLine, LooseSide::kNoLine, 0, 0};
    bool last_mirrored = false;
    each_line(loose, [&](const LooseSide& s) {
        const Key pair{s.own, s.to, 0, 0};
        if (!(pair == last)) {
            last = pair;
            last_mirrored = pairs.contains(Key{s.to, s.own, 0, 0}) && in_file(s.to);
        }
        // Lines a group of theirs paired above are no longer open.
        if (!last_mirrored || rows[s.row].splits[s.line].counter_cleared) return;
        mirrored.push_back(&s);
        dated.insert(Key{s.own, s.to, s.date, 0});
    });
    for (const LooseSide* s : mirrored)
        if (dated.contains(Key{s->to, s->own, s->date, 0})) note_unpaired(notes, rows[s->row], line_target(*s));
    return paired;
}

}  // namespace brackwin::fast_import
