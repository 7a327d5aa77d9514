// Tables for the QIF field readers: dates in every order and form, amounts in
// the plain and the tolerant forms, category fields and account types.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "fast_import/qif_fields.hpp"
#include "case_tables.hpp"

namespace {

using namespace brackwin::fast_import;
using nlohmann::json;

// The date cases are shared with the page's suite, which reads them through
// its own date reader.
const json& date_cases() {
    static const json doc = brackwin::testing::read_case_table("qif_dates.json");
    return doc;
}

std::optional<std::string> expected_date(const json& c) {
    if (c.at("date").is_null()) return std::nullopt;
    return c.at("date").get<std::string>();
}

TEST(QifFields, DateTable) {
    ASSERT_GE(date_cases().at("dates").size(), 30u);
    for (const auto& c : date_cases().at("dates")) {
        const std::string text = c.at("text").get<std::string>();
        const std::string order = c.at("order").get<std::string>();
        EXPECT_EQ(parse_qif_date(text, date_order_from_text(order)), expected_date(c)) << "\"" << text << "\" " << order;
    }
}

TEST(QifFields, FormatDateChecksTheCalendar) {
    EXPECT_EQ(format_qif_date(0, 1, 1), "0000-01-01");
    EXPECT_EQ(format_qif_date(9999, 12, 31), "9999-12-31");
    EXPECT_EQ(format_qif_date(10000, 1, 1), std::nullopt);
    EXPECT_EQ(format_qif_date(2023, 2, 29), std::nullopt);
    EXPECT_EQ(format_qif_date(2000, 2, 29), "2000-02-29");
    EXPECT_EQ(format_qif_date(2024, 4, 31), std::nullopt);
    EXPECT_EQ(format_qif_date(2024, 0, 1), std::nullopt);
}

struct AmountCase {
    std::optional<std::string> text;
    std::optional<int64_t> expected;
};

TEST(QifFields, AmountTable) {
    const AmountCase cases[] = {
        {"1,234.56", 123456},
        {"1.234,56", 123456},
        {"12,5", 1250},
        {"1,234", 123400},
        {"(12.50)", -1250},
        {"12.50-", -1250},
        {"$ 1 000.00", 100000},
        {".5", 50},
        {"12.", 1200},
        // 12.345 x 100 is exactly 1234.5 as a double; halves go up.
        {"12.345", 1235},
        {"-(5)", std::nullopt},
        {"()", std::nullopt},
        {"1234567890123456789012345", INT64_MAX},
        {"-1234567890123456789012345", -INT64_MAX},
        {"-12.34", -1234},
        {"  7  ", 700},
        {"0.1", 10},
        {"9999999999999.99", 999999999999999},  // 13 integer digits: the plain form
        {"+5", 500},
        {"\xE2\x82\xAC" "3,50", 350},      // euro sign, decimal comma
        {"\xC2\xA3" "2", 200},             // pound sign
        {"1.234.567,8", 123456780},
        {"1.23,45", 123},                  // not grouped by threes: the comma is dropped, 1.2345
        {"(3-)", -300},                    // both marks still mean negative
        {"(3)-", std::nullopt},
        {"--5", std::nullopt},
        {"1e5", std::nullopt},
        {"1.2.3", std::nullopt},
        {".", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_qif_amount(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt), c.expected)
            << "\"" << c.text.value_or("<absent>") << "\"";
}

struct CategoryCase {
    std::optional<std::string> text;
    std::optional<std::string> category, transfer, klass;
};

TEST(QifFields, CategoryFieldTable) {
    const CategoryCase cases[] = {
        {"Food:Dining/Vacation", "Food:Dining", std::nullopt, "Vacation"},
        {"[Savings]", std::nullopt, "Savings", std::nullopt},
        {"[Savings]/Trip/2024", std::nullopt, "Savings", "Trip/2024"},
        {"/Trip", std::nullopt, std::nullopt, "Trip"},
        {"[]", std::nullopt, std::nullopt, std::nullopt},
        {"[ ]", std::nullopt, std::nullopt, std::nullopt},
        {"  Food  / ", "Food", std::nullopt, std::nullopt},
        {"[Épargne ] ", std::nullopt, "Épargne", std::nullopt},
        {"[", "[", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = parse_qif_category_field(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt);
        EXPECT_EQ(got.category, c.category) << c.text.value_or("<absent>");
        EXPECT_EQ(got.transfer, c.transfer) << c.text.value_or("<absent>");
        EXPECT_EQ(got.klass, c.klass) << c.text.value_or("<absent>");
    }
}

TEST(QifFields, AccountTypeTable) {
    const std::pair<const char*, std::optional<AccountType>> cases[] = {
        {"bank", AccountType::Checking},   {"cash", AccountType::Cash},
        {"ccard", AccountType::Credit},    {"oth a", AccountType::Asset},
        {"oth l", AccountType::Liability}, {"invst", AccountType::Investment},
        {"port", AccountType::Investment}, {"401(k)", AccountType::Investment},
        {"401(k)/403(b)", AccountType::Investment}, {"mutual", AccountType::Investment},
        {"other", std::nullopt},           {"Bank", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(qif_account_type(name), type) << name;
    EXPECT_EQ(account_type_text(AccountType::Liability), "liability");
}

TEST(QifFields, DateOrderFromArgument) {
    EXPECT_EQ(date_order_from_text("DMY"), DateOrder::DMY);
    EXPECT_EQ(date_order_from_text("YMD"), DateOrder::YMD);
    EXPECT_EQ(date_order_from_text("MDY"), DateOrder::MDY);
    EXPECT_EQ(date_order_from_text("dmy"), DateOrder::MDY);
    EXPECT_EQ(date_order_from_text(""), DateOrder::MDY);
}

TEST(QifFields, DetectedDateOrder) {
    for (const auto& c : date_cases().at("orders")) {
        DateShapes shapes;
        for (const auto& d : c.at("dates")) (void)parse_qif_date(d.get<std::string>(), DateOrder::MDY, &shapes);
        EXPECT_EQ(date_order_text(detect_date_order(shapes)), c.at("order").get<std::string>()) << c.at("dates").dump();
    }
    EXPECT_EQ(date_order_text(DateOrder::DMY), "DMY");
}

}  // namespace
