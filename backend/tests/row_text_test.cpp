#include "fast_import/row_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fast_import/compact_list.hpp"

using brackwin::fast_import::CompactList;
using brackwin::fast_import::RowText;
using brackwin::fast_import::TextInterner;

namespace {

// Texts long enough to live on the heap, so a lost or doubled element shows.
std::string item(size_t i) { return "element number " + std::to_string(i) + " of the list"; }

}  // namespace

TEST(RowText, ReadsAsAnOptionalTextWhoseCopiesShareOneText) {
    RowText none;
    EXPECT_FALSE(none.has_value());
    EXPECT_EQ(none, std::nullopt);
    EXPECT_EQ(none.to_optional(), std::nullopt);

    RowText empty("");  // present, unlike an absent text
    EXPECT_TRUE(empty.has_value());
    EXPECT_NE(empty, none);

    RowText payee("Supermarché Leclerc");
    RowText copy = payee;
    EXPECT_TRUE(copy.shares(payee));
    copy = "Market Hall";  // a row taking a new text leaves the one it shared alone
    EXPECT_EQ(payee, "Supermarché Leclerc");
    EXPECT_EQ(copy, "Market Hall");
    EXPECT_EQ(payee->size(), std::string("Supermarché Leclerc").size());
    EXPECT_EQ(payee, RowText(std::string("Supermarché Leclerc")));  // equal texts compare equal unshared

    RowText moved = std::move(copy);
    EXPECT_FALSE(copy.has_value());
    EXPECT_EQ(moved.to_optional(), std::optional<std::string>("Market Hall"));
    moved.reset();
    EXPECT_EQ(moved, std::nullopt);
}

TEST(RowText, TheInternerHandsBackOneCopyPerTextAndEqualTextsPastItsBound) {
    TextInterner texts;
    RowText first = texts.intern("Café Noir");
    EXPECT_TRUE(texts.intern("Café Noir").shares(first));
    EXPECT_FALSE(texts.intern("CAFE NOIR!").shares(first));
    std::vector<RowText> many;
    for (size_t i = 0; i < 40'000; ++i) many.push_back(texts.intern(item(i)));
    for (size_t i = 0; i < 40'000; i += 997) EXPECT_EQ(texts.intern(item(i)), item(i));
    EXPECT_TRUE(texts.intern(item(0)).shares(many[0]));
    EXPECT_TRUE(texts.intern("Café Noir").shares(first));
}

TEST(CompactList, BehavesAsAVectorThroughGrowthCopyAndMove) {
    CompactList<std::string> list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
    for (size_t i = 0; i < 100; ++i) list.push_back(item(i));  // grows through several blocks
    ASSERT_EQ(list.size(), 100u);
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(list[i], item(i));

    CompactList<std::string> copy = list;
    EXPECT_EQ(copy, list);
    copy = {item(0), item(1)};
    EXPECT_EQ(copy, (std::vector<std::string>{item(0), item(1)}));
    while (copy.size() < copy.capacity()) copy.push_back(item(copy.size()));
    copy.push_back(copy[0]);  // an element of its own, at the moment the list grows
    EXPECT_EQ(copy.back(), item(0));

    CompactList<std::string> moved = std::move(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(moved.back(), item(99));
    EXPECT_THROW((void)moved.at(100), std::out_of_range);
    moved.clear();
    EXPECT_TRUE(moved.empty());
}
