// The argument reader: what it accepts, how it decodes strings and numbers, and
// what it refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "base/json_doc.hpp"

namespace {

using brackwin::json::Doc;
using brackwin::json::Kind;

TEST(JsonDoc, ReadsValuesAndDecodesStrings) {
    auto doc = Doc::parse(R"( {"a": [1, -2, 18446744073709551615, 1e400, 2.5, true, false, null],
                              "s": "plain", "e": "tab\there \u00e9 \ud83d\ude00 \ud800 \"q\" \\ \/",
                              "a": "later", "o": {}} )");
    ASSERT_TRUE(doc.ok()) << doc.error();
    auto root = doc->root();
    EXPECT_EQ(root.size(), 5u);
    EXPECT_EQ(root.find("a").string(), "later");  // a repeated key: the later member wins
    auto first = root.begin();
    auto list = (*first).value_of_key();
    std::vector<Kind> kinds;
    for (auto v : list) kinds.push_back(v.kind());
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Int, Kind::Int, Kind::Uint, Kind::Float, Kind::Float, Kind::True,
                                        Kind::False, Kind::Null}));
    auto it = list.begin();
    EXPECT_EQ((*it).as_int(), 1);
    EXPECT_EQ((*++it).as_int(), -2);
    EXPECT_EQ((*++it).as_uint(), UINT64_MAX);
    EXPECT_TRUE(std::isinf((*++it).as_double()));
    std::string scratch;
    auto plain = root.find("s");
    EXPECT_EQ(plain.text(scratch).data(), doc->text().data() + doc->text().find("plain"));  // no copy
    EXPECT_EQ(root.find("e").string(), "tab\there \xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD \"q\" \\ /");
    EXPECT_TRUE(root.find("o").is_object());
    EXPECT_FALSE(root.find("missing").valid());
    EXPECT_EQ(root.find("a").to_nlohmann(), "later");
}

TEST(JsonDoc, RefusesMalformedText) {
    for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "{'a': 1}", "01", "1.", "-", "tru", "\"a\\x\"",
                             "\"\\u12\"", "\"a\nb\"", "[1] 2", "{\"a\":1,}"}) {
        EXPECT_FALSE(Doc::parse(text).ok()) << text;
    }
    EXPECT_FALSE(Doc::parse("\"a long plain run \x01 with a control\"").ok());
    auto raw = Doc::parse("\"\xC3\xA9" "cole \xE6\x97\xA5\xE6\x9C\xAC a long run of text\\n\"");
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(raw->root().string(), "\xC3\xA9" "cole \xE6\x97\xA5\xE6\x9C\xAC a long run of text\n");
    EXPECT_FALSE(Doc::parse(std::string(600, '[') + std::string(600, ']')).ok());  // too deep
    EXPECT_TRUE(Doc::parse(std::string(500, '[') + std::string(500, ']')).ok());
}

}  // namespace
