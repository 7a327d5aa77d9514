// Transfers waiting for their other side: first-in-first-out queues by key,
// chained through one node pool, so taking the earliest waiting row costs no
// search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fast_import/candidate_store.hpp"
#include "fast_import/fast_hash.hpp"

namespace brackwin::fast_import {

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

    // Keyed per process: the amounts and dates are the file's.
    size_t home(const TransferKey& key) const { return keyed_mix(TransferKeyHash{}(key)) & (slots_.size() - 1); }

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
            size_t s = home(slot.key);
            while (slots_[s].key.from != kNone) s = (s + 1) & mask;
            slots_[s] = slot;
        }
    }

    std::vector<Node> nodes_;
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

}  // namespace brackwin::fast_import
