// The fast string hasher's exact values, its sets and maps, and the parallel
// chunk gather.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fast_import/chunk_gather.hpp"
#include "fast_import/fast_hash.hpp"

namespace {

using namespace brackwin::fast_import;

TEST(FastHash, KnownValues) {
    EXPECT_EQ(fast_hash_text(""), 0x2b44f56ffae88a6bULL);
    EXPECT_EQ(fast_hash_text("abc"), 0xe85fab4d1123340eULL);
    EXPECT_EQ(fast_hash_bytes("abc"), 0x4b41a58af3920c75ULL);
    EXPECT_EQ(fast_hash_bytes(""), 0u);
    EXPECT_EQ(fast_hash_id(1), 0x517cc1b727220a95ULL);
    EXPECT_EQ(fast_hash_id(0), 0u);
}

TEST(FastHash, WordsAndRemainder) {
    // Eight bytes: one word step, no remainder step.
    FastStrHasher eight;
    eight.add(0x3837363534333231ULL);  // "12345678" little-endian
    EXPECT_EQ(fast_hash_bytes("12345678"), eight.state());
    // Nine bytes: one word step and a remainder step with r = 1.
    FastStrHasher nine = eight;
    nine.add((1ULL << 56) ^ '9');
    EXPECT_EQ(fast_hash_bytes("123456789"), nine.state());
    // The remainder length is mixed in, so trailing zero bytes count.
    EXPECT_NE(fast_hash_text(std::string("a")), fast_hash_text(std::string("a\0", 2)));
    EXPECT_NE(fast_hash_text("Coffee"), fast_hash_text("coffee"));
    EXPECT_NE(fast_hash_text("coffee"), fast_hash_text("coffee "));
}

TEST(FastHash, SetKeepsFirstSeenOrder) {
    std::string a = "Payee A", b = "Payee B", a_again = "Payee A";
    FastStrSet set;
    fast_set_insert(set, b);
    fast_set_insert(set, a);
    fast_set_insert(set, a_again);
    EXPECT_EQ(set.set.size(), 2u);
    EXPECT_EQ(set.first_seen, (std::vector<std::string_view>{"Payee B", "Payee A"}));
}

TEST(FastHash, MapInsertOverwrites) {
    FastStrMap<std::optional<int64_t>> map;
    fast_map_insert(map, "Groceries", std::optional<int64_t>{});
    fast_map_insert(map, "Groceries", std::optional<int64_t>{7});
    EXPECT_EQ(map.size(), 1u);
    EXPECT_TRUE(fast_map_contains(map, "Groceries"));
    EXPECT_FALSE(fast_map_contains(map, "groceries"));
    EXPECT_EQ(map.at("Groceries"), 7);
}

TEST(ChunkGather, JoinsInChunkOrder) {
    std::vector<std::vector<int>> chunks = {{1, 2, 3}, {}, {4, 5}};
    EXPECT_EQ(gather_chunks_parallel(std::move(chunks)), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(gather_chunks_parallel(std::vector<std::vector<int>>{{}}).empty());
    EXPECT_TRUE(gather_chunks_parallel(std::vector<std::vector<int>>{}).empty());
}

TEST(ChunkGather, MovesElementsWithoutCopying) {
    std::vector<std::vector<std::unique_ptr<std::string>>> chunks(3);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 1000; ++i) chunks[c].push_back(std::make_unique<std::string>(std::to_string(c * 1000 + i)));
    const std::string* first_of_second = chunks[1][0].get();
    auto all = gather_chunks_parallel(std::move(chunks));
    ASSERT_EQ(all.size(), 3000u);
    EXPECT_EQ(all[1000].get(), first_of_second);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(*all[static_cast<size_t>(i)], std::to_string(i));
}

}  // namespace
