#include "fast_import/slot_list.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using brackwin::fast_import::SlotList;

namespace {

// Texts long enough to live on the heap, so a lost or doubled element shows.
std::string item(size_t i) { return "element number " + std::to_string(i) + " of the list"; }

}  // namespace

TEST(SlotList, BehavesAsAVectorThroughGrowthCopyAndResize) {
    SlotList<std::string> list;
    for (size_t i = 0; i < 100; ++i) list.push_back(item(i));  // grows through several blocks
    ASSERT_EQ(list.size(), 100u);
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(list[i], item(i));

    SlotList<std::string> copy = list;
    EXPECT_EQ(copy, list);
    copy.resize(3);
    EXPECT_EQ(copy, (SlotList<std::string>{item(0), item(1), item(2)}));
    copy.resize(5);
    EXPECT_EQ(copy[4], "");
    EXPECT_NE(copy, list);

    SlotList<std::string> moved = std::move(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(moved.back(), item(99));
    EXPECT_THROW((void)moved.at(100), std::out_of_range);
}

TEST(SlotList, AdoptsElementsConstructedInItsSpareSlotsByOtherThreads) {
    SlotList<std::string> list{item(0)};
    list.reserve(1 + 4 * 50);
    std::string* spare = list.spare();
    std::vector<std::thread> workers;
    for (size_t w = 0; w < 4; ++w)
        workers.emplace_back([=] {
            for (size_t k = 0; k < 50; ++k) std::construct_at(spare + w * 50 + k, item(1 + w * 50 + k));
        });
    for (auto& t : workers) t.join();
    list.adopt_spare(200);
    ASSERT_EQ(list.size(), 201u);
    for (size_t i = 0; i < 201; ++i) ASSERT_EQ(list[i], item(i));
}
