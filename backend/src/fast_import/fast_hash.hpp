// FastStrHasher: an unkeyed 64-bit multiplicative hash, one multiplication per
// 8 bytes; values only pick buckets in memory and are never stored or sent
// anywhere. The import's sets and maps over outside values use the keyed
// hashes below it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace brackwin::fast_import {

inline constexpr uint64_t kFastHashK = 0x517cc1b727220a95ULL;

class FastStrHasher {
public:
    void add(uint64_t word) { h_ = (rotl5(h_) ^ word) * kFastHashK; }
    // Whole little-endian words, then the remainder with its length in the top
    // byte, so texts that differ only by trailing zero bytes still differ.
    void write(std::string_view bytes);
    uint64_t state() const { return h_; }

private:
    static uint64_t rotl5(uint64_t x) { return (x << 5) | (x >> 59); }
    uint64_t h_ = 0;
};

// The state after writing the bytes, without the closing step.
uint64_t fast_hash_bytes(std::string_view bytes);
// A text key: the bytes, then add(0xff).
uint64_t fast_hash_text(std::string_view text);
// An integer key: one add of its two's-complement pattern.
// SplitMix64's finaliser: spreads every input bit over the whole word, for
// tables that index by the low bits of a weak hash.
inline uint64_t mix64(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

inline uint64_t fast_hash_id(int64_t id) { return static_cast<uint64_t>(id) * kFastHashK; }

// Every table whose keys come from outside (a file's rows, the data file's, the
// page's) hashes them with a key drawn at random once per process: values
// chosen to share one slot under a fixed hash would make each lookup walk all
// of them, and the fixed multiplicative hashes above collide in all 64 bits for
// texts chosen for it (two words differing in the first word's top bit and the
// second's bit 4), which no finaliser can separate again.
uint64_t process_hash_key();
// A keyed finaliser for a hash of fixed-size values (ids, amounts, days).
inline uint64_t keyed_mix(uint64_t h) { return mix64(h ^ process_hash_key()); }
// A keyed hash of texts: each word passes the whole mixer, so whether two texts
// collide depends on the key.
uint64_t keyed_text_hash(std::string_view bytes);

struct FastTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return static_cast<size_t>(keyed_text_hash(s)); }
};
struct FastIdHash {
    size_t operator()(int64_t id) const { return static_cast<size_t>(keyed_mix(static_cast<uint64_t>(id))); }
};

// A set of texts compared byte for byte, with the distinct texts in the order
// they were first inserted. Keys borrow the texts: whatever holds them (the
// staged rows) must outlive the set.
struct FastStrSet {
    std::unordered_set<std::string_view, FastTextHash> set;
    std::vector<std::string_view> first_seen;
};
void fast_set_insert(FastStrSet& set, std::string_view text);

// A map from borrowed texts to values; insert overwrites.
template <typename V>
using FastStrMap = std::unordered_map<std::string_view, V, FastTextHash>;

template <typename V>
bool fast_map_contains(const FastStrMap<V>& map, std::string_view text) {
    return map.find(text) != map.end();
}
template <typename V>
void fast_map_insert(FastStrMap<V>& map, std::string_view text, V value) {
    map.insert_or_assign(text, std::move(value));
}

template <typename V>
using FastIdMap = std::unordered_map<int64_t, V, FastIdHash>;

// A map from owned texts (names read from a file or the data file) to values.
template <typename V>
using TextMap = std::unordered_map<std::string, V, FastTextHash, std::equal_to<>>;

}  // namespace brackwin::fast_import
