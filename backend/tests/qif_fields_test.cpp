// Tables for the QIF field readers: dates in every order and form, amounts in
// the plain and the tolerant forms, category fields and account types.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fast_import/qif_fields.hpp"

namespace {

using namespace brackwin::fast_import;

struct DateCase {
    const char* text;
    DateOrder order;
    std::optional<std::string> expected;
};

TEST(QifFields, DateTable) {
    const DateCase cases[] = {
        {"1/15/24", DateOrder::MDY, "2024-01-15"},
        {"1/15/49", DateOrder::MDY, "2049-01-15"},
        {"1/15/50", DateOrder::MDY, "1950-01-15"},
        {"1/15'24", DateOrder::MDY, "2024-01-15"},
        {"1 / 5 / 24", DateOrder::MDY, "2024-01-05"},
        {"2/29/24", DateOrder::MDY, "2024-02-29"},
        {"2/30/24", DateOrder::MDY, std::nullopt},
        {"2/29/1900", DateOrder::MDY, std::nullopt},
        {"2/29/2000", DateOrder::MDY, "2000-02-29"},
        {"15.01.2024", DateOrder::DMY, "2024-01-15"},
        {"1/15/24", DateOrder::DMY, std::nullopt},
        {"24/01/15", DateOrder::YMD, "2024-01-15"},
        {"2024/1/15", DateOrder::MDY, "2024-01-15"},
        {"2024/1/15", DateOrder::DMY, "2024-01-15"},
        {"20240115", DateOrder::DMY, "2024-01-15"},
        {"2024-01-15", DateOrder::MDY, "2024-01-15"},
        {"2024-0115T08:00", DateOrder::MDY, "2024-01-15"},
        {"0024-01-15", DateOrder::MDY, "0024-01-15"},
        {"0024/01/15", DateOrder::MDY, "2024-01-15"},
        {"12/31/2024x", DateOrder::MDY, std::nullopt},
        {"  3/ 7'2021 ", DateOrder::MDY, "2021-03-07"},
        {"2024-13-01", DateOrder::MDY, std::nullopt},  // compact form fits, so nothing else is tried
        {"12345/1/1", DateOrder::MDY, std::nullopt},
        {"1/123/24", DateOrder::MDY, std::nullopt},
        {"1-15-24", DateOrder::MDY, "2024-01-15"},
        {"1/15-24", DateOrder::MDY, "2024-01-15"},
        {"1'15/24", DateOrder::MDY, std::nullopt},  // the apostrophe only separates the year
        {"", DateOrder::MDY, std::nullopt},
        {"   ", DateOrder::MDY, std::nullopt},
        {"0/15/24", DateOrder::MDY, std::nullopt},
        {"1/0/24", DateOrder::MDY, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_qif_date(c.text, c.order), c.expected) << "\"" << c.text << "\" order " << int(c.order);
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
    const std::vector<std::pair<std::vector<std::string>, DateOrder>> cases = {
        {{"13/01/2024", "02/01/2024"}, DateOrder::DMY},
        {{"13/01/2024", "01/13/2024"}, DateOrder::MDY},
        {{"2024.01.05"}, DateOrder::YMD},
        {{"2024-01-05", "20240106"}, DateOrder::YMD},
        {{"20240106"}, DateOrder::MDY},  // not of the three-number form
        {{"2024-01-20", "13/01/24"}, DateOrder::DMY},
        {{"25 . 12 ' 23", "1/2/24"}, DateOrder::DMY},
        {{"13/45/2020"}, DateOrder::MDY},
        {{}, DateOrder::MDY},
    };
    for (const auto& [dates, order] : cases) {
        DateShapes shapes;
        for (const auto& d : dates) (void)parse_qif_date(d, DateOrder::MDY, &shapes);
        EXPECT_EQ(detect_date_order(shapes), order) << ::testing::PrintToString(dates);
    }
    EXPECT_EQ(date_order_text(DateOrder::DMY), "DMY");
}

}  // namespace
