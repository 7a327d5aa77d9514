// The record parser on the project's QIF fixtures, and its record and line
// rules on short texts.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "fast_import/qif_records.hpp"

namespace {

using namespace brackwin::fast_import;

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(BRACKWIN_TEST_DATA) + "/qif/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ParsedRecords parse(std::string_view text, std::string_view section = "") {
    return parse_qif_records(text, section, DateOrder::MDY);
}

std::vector<std::string> warnings(const ParsedRecords& out) {
    std::vector<std::string> w;
    for (const auto& item : out.items)
        if (auto* warning = std::get_if<WarningItem>(&item)) w.push_back(warning->text);
    return w;
}

size_t count_unsupported(const ParsedRecords& out) {
    size_t n = 0;
    for (const auto& item : out.items) n += std::holds_alternative<Unsupported>(item);
    return n;
}

TEST(QifRecords, RegisterFixture) {
    ParsedRecords out = parse(fixture("register.qif"));
    const std::vector<QifItem> items = {
        CategoryItem{"Food:Groceries", false},
        CategoryItem{"Salary", true},
        AccountItem{"Checking", AccountType::Checking},
        SectionStart{"bank"},
        RowMarker{}, RowMarker{}, RowMarker{}, RowMarker{},
        WarningItem{"Skipped record in bank: Bad date \"2/30/24\""},
    };
    EXPECT_EQ(out.items, items);
    ASSERT_EQ(out.rows.size(), 4u);

    StagedRow first;
    first.date = "2024-01-15";
    first.amount = -123456;
    first.payee = "Coffee Shop #12";
    first.memo = "Morning";
    first.num = "101";
    first.cleared = Cleared::Cleared;
    first.category = "Food:Dining";
    first.tags = {"Trip"};
    EXPECT_EQ(out.rows[0], first);

    EXPECT_EQ(out.rows[1].date, "2024-01-16");
    EXPECT_EQ(out.rows[1].amount, 25000);  // from the U line
    EXPECT_EQ(out.rows[1].category, "Salary");
    EXPECT_EQ(out.rows[1].cleared, Cleared::Reconciled);  // "X"

    EXPECT_EQ(out.rows[2].transfer, "Savings");
    EXPECT_EQ(out.rows[2].category, std::nullopt);
    EXPECT_EQ(out.rows[2].tags, std::vector<std::string>{"Trip"});
    EXPECT_EQ(out.rows[2].cleared, Cleared::Reconciled);  // " R" trimmed
    EXPECT_EQ(out.rows[2].payee, std::nullopt);

    const StagedRow& split = out.rows[3];
    EXPECT_EQ(split.payee, "Café Noir");
    EXPECT_EQ(split.category, "Housing:Rent");
    const std::vector<QifSplit> splits = {
        {"Housing:Rent", std::nullopt, "March rent", -20000, std::nullopt},
        {"Utilities", std::nullopt, "power", -10000, std::nullopt},  // a later E line of the split wins
        {std::nullopt, "Savings", std::nullopt, 0, std::nullopt},
    };
    EXPECT_EQ(split.splits, splits);
    EXPECT_EQ(split.tags, (std::vector<std::string>{"Home", "Trip"}));
    for (const auto& row : out.rows) {
        EXPECT_EQ(row.account, StagedRow::kNoAccount);
        EXPECT_EQ(row.status, RowStatus::New);
        EXPECT_TRUE(row.include);
        EXPECT_FALSE(row.opening);
        EXPECT_FALSE(row.fingerprint.has_value());
    }
}

TEST(QifRecords, ListsInvestmentsAndPricesFixture) {
    ParsedRecords out = parse(fixture("lists.qif"));
    const std::vector<QifItem> items = {
        UnreadRecord{""},  // the record before any header
        AccountItem{"école", AccountType::Checking},
        AccountItem{"ÉCOLE", AccountType::Credit},
        AccountItem{"Brokerage", AccountType::Investment},
        SectionStart{"invst"},
        Unsupported{true},  // a buy
        Unsupported{true},  // a lone "^"
        Unsupported{},  // the security
        Unsupported{},  // the price line
        CategoryItem{"Gifts", true},
        SectionStart{"ccard"},
        RowMarker{},
    };
    EXPECT_EQ(out.items, items);
    ASSERT_EQ(out.rows.size(), 1u);
    EXPECT_EQ(out.rows[0].payee, "Bookshop");
}

TEST(QifRecords, CrlfLineEnds) {
    ParsedRecords out = parse(fixture("crlf.qif"));
    ASSERT_EQ(out.rows.size(), 1u);
    EXPECT_EQ(out.rows[0].payee, "CRLF line ends");
    EXPECT_EQ(out.rows[0].amount, -500);
}

TEST(QifRecords, BadAndMissingDatesBecomeWarnings) {
    EXPECT_EQ(warnings(parse("!Type:Bank\n^\n")),
              std::vector<std::string>{"Skipped record in bank: Bad date \"undefined\""});
    EXPECT_EQ(warnings(parse("!Type:Bank\nD\nT1\n^\n")), std::vector<std::string>{"Skipped record in bank: Bad date \"\""});
    EXPECT_EQ(warnings(parse("!Type:Oth L\nD  99/99/99\n^\n")),
              std::vector<std::string>{"Skipped record in oth l: Bad date \"  99/99/99\""});
    EXPECT_TRUE(parse("!Type:Bank\n^\n").rows.empty());
}

TEST(QifRecords, LastRecordWithoutCaret) {
    EXPECT_EQ(parse("!Type:Bank\nD1/1/24\nT5").rows.size(), 1u);
    // Open splits alone are no record.
    auto only_splits = parse("!Type:Bank\nD1/1/24\n^\nSFood\nEx\n$5\n");
    EXPECT_EQ(only_splits.rows.size(), 1u);
    EXPECT_TRUE(warnings(only_splits).empty());
}

TEST(QifRecords, LineRules) {
    // The first T line wins; an E line before the first S stays with the record.
    auto out = parse("!Type:Bank\nD1/1/24\nT1.00\nT2.00\nEearly\nSFood\n$1.00\n^\n");
    ASSERT_EQ(out.rows.size(), 1u);
    EXPECT_EQ(out.rows[0].amount, 100);
    EXPECT_EQ(out.rows[0].splits[0].memo, std::nullopt);

    // "^" with blanks after it ends a record; a blank before it is a letter.
    out = parse("!Type:Bank\nD1/1/24\n^  \nD1/2/24\n ^\nPstill open\n^\n");
    ASSERT_EQ(out.rows.size(), 2u);
    EXPECT_EQ(out.rows[1].payee, "still open");

    // A line whose first byte is not ASCII is ignored; an unreadable T skips
    // its record and does not fall back to U.
    out = parse("!Type:Bank\nD1/1/24\n\xC3\xA9tude\nTabc\nU5\n^\n");
    EXPECT_TRUE(out.rows.empty());
    EXPECT_EQ(warnings(out), std::vector<std::string>{"Skipped record in bank: Bad amount \"abc\""});
    // Without T and U lines the amount is 0, or the sum of the split lines.
    out = parse("!Type:Bank\nD1/1/24\n^\nD1/2/24\nSFood\n$-2.00\nSHome\n$-1.50\n^\n");
    ASSERT_EQ(out.rows.size(), 2u);
    EXPECT_EQ(out.rows[0].amount, 0);
    EXPECT_EQ(out.rows[1].amount, -350);
    EXPECT_TRUE(warnings(out).empty());

    // Records before the first header produce nothing.
    out = parse("D1/1/24\nT5\n^\n!Type:Cash\nD1/1/24\n^\n");
    EXPECT_EQ(out.rows.size(), 1u);
}

TEST(QifRecords, ClearedValues) {
    const std::pair<const char*, Cleared> cases[] = {
        {"*", Cleared::Cleared}, {"c", Cleared::Cleared},    {"C", Cleared::Cleared},
        {" R ", Cleared::Reconciled}, {"X", Cleared::Reconciled}, {"x", Cleared::None},
        {"r", Cleared::None},    {"RR", Cleared::None},      {"", Cleared::None},
    };
    for (const auto& [value, expected] : cases) {
        auto out = parse("!Type:Bank\nD1/1/24\nC" + std::string(value) + "\n^\n");
        ASSERT_EQ(out.rows.size(), 1u);
        EXPECT_EQ(out.rows[0].cleared, expected) << "\"" << value << "\"";
    }
}

TEST(QifRecords, SectionHeaders) {
    EXPECT_EQ(next_qif_section("bank", "!Option:AutoSwitch"), "bank");
    EXPECT_EQ(next_qif_section("bank", "!CLEAR:AutoSwitch"), "bank");
    EXPECT_EQ(next_qif_section("bank", "!ACCOUNT"), "account");
    EXPECT_EQ(next_qif_section("", "!Type: Oth A "), "oth a");
    EXPECT_EQ(next_qif_section("", "!TYPE:ÉPARGNE"), "épargne");
    EXPECT_EQ(next_qif_section("bank", "!"), "");
    EXPECT_EQ(next_qif_section("bank", "!Something Else"), "something else");

    // A pending record that runs into a type header is finished under it.
    auto out = parse("!Type:Cat\nNFood\n!Type:Bank\nD1/1/24\n^\n");
    EXPECT_EQ(out.rows.size(), 1u);
    EXPECT_TRUE(out.items.size() == 2 && std::holds_alternative<SectionStart>(out.items[0]));

    // A type header emits SectionStart even when the section stays the same;
    // "!Type:Security" emits none.
    out = parse("!Type:Bank\n!Type:Bank\n!Type:Security\n");
    EXPECT_EQ(out.items, (std::vector<QifItem>{SectionStart{"bank"}, SectionStart{"bank"}}));

    // A chunk that starts inside a register reads register records.
    out = parse("D1/1/24\nT1\n^\n", "ccard");
    EXPECT_EQ(out.rows.size(), 1u);
}

TEST(QifRecords, PricesAndInvestmentsAreCounted) {
    auto out = parse("!Type:Prices\n\"A\",1,\"1/1/24\"\n\xC3\xA9\n^\n!Type:Invst\n^\nD1/1/24\n^\n!Type:Security\nNX\n^\n");
    EXPECT_EQ(count_unsupported(out), 5u);
    EXPECT_TRUE(out.rows.empty());
}

TEST(QifRecords, SectionClasses) {
    EXPECT_TRUE(is_cash_register_type("oth l"));
    EXPECT_FALSE(is_cash_register_type("invst"));
    EXPECT_TRUE(classify_qif_section("security").investment);
    EXPECT_TRUE(classify_qif_section("cat").category_list);
    EXPECT_TRUE(classify_qif_section("prices").prices);
    EXPECT_TRUE(classify_qif_section("account").account_list);
    EXPECT_FALSE(classify_qif_section("").register_);
}

TEST(QifRecords, TagsKeepFirstAppearanceOrder) {
    auto out = parse("!Type:Bank\nD1/1/24\nL[ ]/B\nSX/A\nSY/B\nSZ/A\n^\n");
    ASSERT_EQ(out.rows.size(), 1u);
    EXPECT_EQ(out.rows[0].tags, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(out.rows[0].transfer, std::nullopt);
    EXPECT_EQ(out.rows[0].category, std::nullopt);
}

// The chunked reader builds rows in place; it must place exactly the rows the
// listing parse gives, never more than the bound it sized the slots by.
TEST(QifRecords, PlacedRowsEqualListedRows) {
    const std::string texts[] = {
        "",
        fixture("register.qif"),
        fixture("lists.qif"),
        "!Type:Bank\nD1/1/24\nT1.00\nMcaret ^ in a memo\n^\nD1/2/24\nT2.00",  // last record without "^"
        "!Type:Bank\nD13/45/24\nT1.00\n^\n^\n^\n",
    };
    for (const auto& text : texts) {
        ParsedRecords listed = parse(text);
        size_t bound = qif_row_bound(text);
        ASSERT_GE(bound, listed.rows.size()) << text;
        StagedRows slots;
        slots.reserve(bound);
        PlacedRecords placed = parse_qif_records_into(text, "", DateOrder::MDY, slots.spare(), bound);
        ASSERT_EQ(placed.placed, listed.rows.size()) << text;
        slots.adopt_spare(placed.placed);
        EXPECT_EQ(slots, listed.rows) << text;
        EXPECT_EQ(placed.items, listed.items) << text;
    }
    EXPECT_EQ(qif_row_bound(""), 1u);
    EXPECT_EQ(qif_row_bound("^\n^"), 3u);
}

}  // namespace
