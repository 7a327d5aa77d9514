// The word mixing of FastStrHasher. Words are read little-endian whatever the
// host's byte order, so a key hashes alike on every machine.
#include "fast_import/fast_hash.hpp"

#include <random>

namespace brackwin::fast_import {

namespace {

uint64_t load_le(const unsigned char* p, size_t n) {
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i) w |= static_cast<uint64_t>(p[i]) << (8 * i);
    return w;
}

}  // namespace

void FastStrHasher::write(std::string_view bytes) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    size_t words = n / 8;
    for (size_t i = 0; i < words; ++i) add(load_le(p + 8 * i, 8));
    size_t r = n % 8;
    if (r != 0) add((static_cast<uint64_t>(r) << 56) ^ load_le(p + 8 * words, r));
}

uint64_t fast_hash_bytes(std::string_view bytes) {
    FastStrHasher h;
    h.write(bytes);
    return h.state();
}

uint64_t process_hash_key() {
    static const uint64_t key = [] {
        std::random_device device;
        return (static_cast<uint64_t>(device()) << 32) ^ device();
    }();
    return key;
}

uint64_t keyed_text_hash(std::string_view bytes) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    // The length first, so texts that differ only by trailing zero bytes still differ.
    uint64_t h = mix64(process_hash_key() ^ n);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) h = mix64(h ^ load_le(p + i, 8));
    if (i < n) h = mix64(h ^ load_le(p + i, n - i));
    return h;
}

uint64_t fast_hash_text(std::string_view text) {
    FastStrHasher h;
    h.write(text);
    h.add(0xff);
    return h.state();
}

void fast_set_insert(FastStrSet& set, std::string_view text) {
    if (set.set.insert(text).second) set.first_seen.push_back(text);
}

}  // namespace brackwin::fast_import
