// Staging of QIF files against real data files made from the embedded schema:
// account matching, import rules, duplicate and possible-duplicate tests,
// transfer counterparts, progress and failures.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <random>
#include <set>

#include <limits>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/unicode_case.hpp"
#include "fast_import/classify.hpp"
#include "fast_import/fingerprints.hpp"
#include "fast_import/netted_transfers.hpp"
#include "fast_import/qif_reader.hpp"
#include "fast_import/staging.hpp"
#include "staging_support.hpp"
#include "temp_data_file.hpp"


namespace {

using namespace brackwin::fast_import;
using brackwin::testing::Progress;
using brackwin::testing::TempDataFile;
using brackwin::testing::account;
using brackwin::testing::rec;
using brackwin::testing::stage;
using brackwin::testing::statuses;
using brackwin::testing::try_stage;

TEST(Staging, DateDayNumbers) {
    const std::pair<std::string_view, std::string_view> apart[] = {
        {"2024-03-01", "2024-03-05"}, {"2024-02-28", "2024-03-01"}, {"2023-02-28", "2023-03-01"},
        {"1900-02-28", "1900-03-01"}, {"2000-02-28", "2000-03-01"}, {"2023-12-31", "2024-01-01"},
    };
    const int64_t days[] = {4, 2, 1, 1, 2, 1};
    for (size_t i = 0; i < std::size(apart); ++i)
        EXPECT_EQ(*date_day_number(apart[i].second) - *date_day_number(apart[i].first), days[i]) << apart[i].first;
    EXPECT_EQ(date_day_number("0000-03-01"), 0);
    EXPECT_EQ(date_day_number("abcd-xx-yy"), date_day_number("1970-01-01"));
    EXPECT_EQ(date_day_number("-001-03-01"), *date_day_number("0000-03-01") - 366);
    EXPECT_EQ(date_day_number("2024-3-5"), std::nullopt);
    EXPECT_EQ(date_day_number("2024-03-\xC3\xA9"), std::nullopt);
}

TEST(Staging, MatchTextAndRuleKinds) {
    EXPECT_EQ(normalize_match_text("  CORNER \t Cafe #12\xC2\xA0"), "corner cafe #12");
    EXPECT_EQ(normalize_match_text("\xC3\x89" "COLE"), "\xC3\xA9" "cole");
    EXPECT_EQ(normalize_match_text("\xEF\xBB\xBF" "a\xEF\xBB\xBF" "b"), "a b");  // U+FEFF is white space to the page
    struct Case {
        std::string_view match, pattern, payee;
        bool hit;
    };
    const Case cases[] = {
        {"starts", "corner cafe", "CORNER  Cafe #12", true}, {"starts", "corner cafe", "Paid Corner Cafe", false},
        {"contains", "corner", "Paid Corner Cafe", true},     {"equals", "corner cafe", "Corner Cafe", true},
        {"equals", "corner", "Corner Cafe", false},           {"contains", "", "Anything", true},
        {"starts", "", "Anything", true},                     {"equals", "", "Anything", false},
    };
    for (const auto& c : cases) {
        ImportRule rule{std::string(c.match), normalize_match_text(c.pattern), {}, {}, {}};
        EXPECT_EQ(rule_matches(rule, normalize_match_text(c.payee)), c.hit) << c.match << " " << c.pattern;
    }
}

TEST(Staging, AccountsLandInExistingOnesByUnicodeLowerCase) {
    TempDataFile file;
    // NOCASE folds ASCII letters only, so both may exist; "École" is returned first.
    int64_t ecole = file.add_account("\xC3\x89" "cole");
    file.add_account("\xC3\xA9" "cole");
    int64_t imported = file.add_account("IMPORTED", "cash");
    std::string qif = "!Type:Bank\n" + rec("1/2/24", "-1.00") +  // no account named: "Imported"
                      account("\xC3\x89" "COLE", rec("1/3/24", "-2.00")) +
                      "!Account\nNNew Card\n^\n!Type:CCard\n" + rec("1/4/24", "-3.00") +
                      "!Account\nNPlain\n^\n";
    auto s = stage(file, qif);
    ASSERT_EQ(s.accounts.size(), 4u);
    EXPECT_EQ(s.accounts[0], (StageAccount{imported, "IMPORTED", "checking", 0, 1}));
    EXPECT_EQ(s.accounts[1], (StageAccount{ecole, "\xC3\x89" "cole", "checking", 1, 1}));
    EXPECT_EQ(s.accounts[2], (StageAccount{std::nullopt, "New Card", "credit", 2, 1}));
    EXPECT_EQ(s.accounts[3], (StageAccount{std::nullopt, "Plain", "checking", 3, 0}));
    EXPECT_EQ(s.summary.accounts, s.accounts);
    EXPECT_EQ(s.summary.parse_ms, 1.5);
}

// The import commands name a file's unnamed account after the file: a new
// account, or the one the same file's last download made, never "Imported".
TEST(Staging, AnUnnamedAccountIsNamedAfterItsFile) {
    const std::pair<std::string_view, std::optional<std::string>> paths[] = {
        {"/home/u/Downloads/Chequing 2024.qif", "Chequing 2024"}, {"C:\\Users\\u\\CARD.QIF", "CARD"},
        {"/tmp/.qif", ".qif"}, {"/tmp/ \xC2\xA0.qif", std::nullopt}, {"/tmp/bad\xFF.qif", "bad\xEF\xBF\xBD"},
    };
    for (const auto& [path, name] : paths) {
        ParsedQif parsed = parse_qif_text("!Type:Bank\n" + rec("1/2/24", "-1.00"), DateOrder::MDY, 1);
        name_after_file(parsed, path);
        EXPECT_EQ(parsed.accounts.at(0).name, name) << path;
    }
    TempDataFile file;
    file.add_account("Imported");
    int64_t chequing = file.add_account("chequing");
    for (const auto& [path, id] : {std::pair<std::string_view, std::optional<int64_t>>{"/d/Chequing.qif", chequing},
                                   {"/d/Savings.qif", std::nullopt}}) {
        ParsedQif parsed = parse_qif_text("!Type:Bank\n" + rec("1/2/24", "-1.00"), DateOrder::MDY, 1);
        name_after_file(parsed, path);
        auto s = stage_import(file.conn(), std::move(parsed), {}, 0, 1);
        ASSERT_TRUE(s.ok()) << s.error();
        EXPECT_EQ(s->accounts.at(0).existing_id, id) << path;
    }
}

// A statement naming no account goes where the rows it shares with an earlier
// download are, whatever the file is called now; one sharing none stays apart.
TEST(Staging, AnUnnamedAccountFindsTheAccountHoldingItsRows) {
    TempDataFile file;
    file.add_account("Imported");
    int64_t download = file.add_account("download");
    const std::string january = rec("1/28/25", "-10.00", "PGrocer\n") + rec("1/30/25", "-3.00", "PCafe\n");
    // January's rows as its import stored them, with the fingerprints they carry in "download".
    using Txn = TempDataFile::Txn;
    for (const auto& row : stage(file, account("download", january)).rows)
        file.add_transaction(Txn{download, std::string(row.date.view()), row.amount, std::string(*row.payee),
                                 std::string(*row.fingerprint), {}});
    auto staged = [&](std::string_view path, const std::string& records) {
        ParsedQif parsed = parse_qif_text("!Type:Bank\n" + records, DateOrder::MDY, 1);
        name_after_file(parsed, path);
        auto s = stage_import(file.conn(), std::move(parsed), {}, 0, 1);
        EXPECT_TRUE(s.ok()) << s.error();
        return std::move(*s);
    };
    for (std::string_view path : {"/d/download (1).qif", "/d/Statement_2025-02.qif"}) {
        auto february = staged(path, january + rec("2/3/25", "-7.00", "PFlorist\n"));
        EXPECT_EQ(february.accounts.at(0).existing_id, download) << path;
        EXPECT_EQ(february.accounts.at(0).name, "download") << path;
        EXPECT_EQ(statuses(february), (std::vector<std::string>{"duplicate", "duplicate", "new"})) << path;
    }
    auto other = staged("/d/Statement_2025-03.qif", rec("2/3/25", "-7.00", "PGarage\n"));
    EXPECT_EQ(other.accounts.at(0).existing_id, std::nullopt);
    EXPECT_EQ(other.accounts.at(0).name, "Statement_2025-03");
    // Another bank's first download sharing one row by chance (the same amount
    // to the same payee on the same day) among days January holds stays apart.
    auto other_bank = staged("/d/Statement_2025-01.qif", rec("1/28/25", "-4.00", "PGarage\n") +
                                                             rec("1/29/25", "-40.00", "PPower\n") +
                                                             rec("1/30/25", "-3.00", "PCafe\n"));
    EXPECT_EQ(other_bank.accounts.at(0).existing_id, std::nullopt);
    EXPECT_EQ(statuses(other_bank), (std::vector<std::string>{"new", "new", "new"}));
    // A second account's bank that writes no payee: a row or two of the same day
    // and amount, found by nothing more, are chance, among January's days or at
    // their end.
    for (const std::string& records :
         {rec("1/28/25", "-10.00", "MATM WITHDRAWAL\n") + rec("1/29/25", "-15.00", "MCARD PHARMACY\n"),
          rec("1/30/25", "-3.00", "MCARD 4411\n") + rec("2/2/25", "-9.00", "MCARD KIOSK\n")}) {
        auto memo_only = staged("/d/Statement.qif", records);
        EXPECT_EQ(memo_only.accounts.at(0).existing_id, std::nullopt) << records;
        EXPECT_EQ(statuses(memo_only), (std::vector<std::string>{"new", "new"})) << records;
    }
    // Another card's first download sharing one named row among January's days
    // stays apart; January's own next download, its last day grown by a row
    // posted since, finds it.
    auto card = staged("/d/card.qif", rec("1/28/25", "-10.00", "PGrocer\n") + rec("1/29/25", "-31.00", "PBooks\n"));
    EXPECT_EQ(card.accounts.at(0).existing_id, std::nullopt);
    auto grown = staged("/d/download (3).qif", rec("1/30/25", "-3.00", "PCafe\n") + rec("1/30/25", "-5.00", "PKiosk\n") +
                                                   rec("2/3/25", "-7.00", "PFlorist\n"));
    EXPECT_EQ(grown.accounts.at(0).existing_id, download);
    EXPECT_EQ(statuses(grown), (std::vector<std::string>{"duplicate", "new", "new"}));
    // Another bank's file saved under January's file name, sharing its days but
    // no row, goes to an account of its own, named apart.
    auto same_name =
        staged("/d/download.qif", rec("1/29/25", "-40.00", "PPower\n") + rec("2/1/25", "-9.00", "PGarage\n"));
    EXPECT_EQ(same_name.accounts.at(0).existing_id, std::nullopt);
    EXPECT_EQ(same_name.accounts.at(0).name, "download 2");
    // Such an account's next download finds it by the fingerprints its overlap
    // carries, memos and all.
    int64_t statement = file.add_account("statement");
    const std::string memos = rec("1/12/25", "-15.00", "MCARD PHARMACY\n");
    for (const auto& row : stage(file, account("statement", memos)).rows)
        file.add_transaction(Txn{statement, std::string(row.date.view()), row.amount, std::nullopt,
                                 std::string(*row.fingerprint), {}});
    auto next_memos = staged("/d/Statement_2025-02.qif", memos + rec("2/3/25", "-20.00", "MATM WITHDRAWAL\n"));
    EXPECT_EQ(next_memos.accounts.at(0).existing_id, statement);
    EXPECT_EQ(statuses(next_memos), (std::vector<std::string>{"duplicate", "new"}));
    // Renamed by the user, whose name its fingerprints no longer carry, it
    // still takes the next download by the memo of the one row its overlap
    // repeats.
    file.exec("UPDATE transactions SET memo = 'CARD PHARMACY' WHERE account_id = " + std::to_string(statement));
    file.exec("UPDATE accounts SET name = 'Joint Savings' WHERE id = " + std::to_string(statement));
    auto renamed_memos = staged("/d/Statement_2025-03.qif", memos + rec("2/3/25", "-20.00", "MATM WITHDRAWAL\n"));
    EXPECT_EQ(renamed_memos.accounts.at(0).existing_id, statement);
    EXPECT_EQ(statuses(renamed_memos), (std::vector<std::string>{"duplicate", "new"}));
    // Renamed by the user, the account still takes the next download, found by date, amount and payee.
    file.exec("UPDATE accounts SET name = 'Everyday Checking' WHERE id = " + std::to_string(download));
    auto renamed = staged("/d/download (2).qif", january + rec("2/3/25", "-7.00", "PFlorist\n"));
    EXPECT_EQ(renamed.accounts.at(0).existing_id, download);
    EXPECT_EQ(renamed.accounts.at(0).name, "Everyday Checking");
    EXPECT_EQ(statuses(renamed), (std::vector<std::string>{"duplicate", "duplicate", "new"}));
}

TEST(Staging, AccountsAFileNamesAreFoundByTheirRowsOnceRenamed) {
    TempDataFile file;
    int64_t checking = file.add_account("Checking");
    int64_t savings = file.add_account("Savings");
    const std::string checking_rows = rec("1/10/25", "-25.00", "PGrocer\n") + rec("1/28/25", "-12.00", "PCafe\n");
    const std::string savings_rows = rec("1/31/25", "0.12", "PInterest\n");
    using Txn = TempDataFile::Txn;
    for (const auto& [id, name, rows] : {std::tuple{checking, "Checking", checking_rows}, std::tuple{savings, "Savings", savings_rows}})
        for (const auto& row : stage(file, account(name, rows)).rows)
            file.add_transaction(Txn{id, std::string(row.date.view()), row.amount, std::string(*row.payee),
                                     std::string(*row.fingerprint), {}});
    file.exec("UPDATE accounts SET name = 'Joint Checking' WHERE id = " + std::to_string(checking));
    file.exec("UPDATE accounts SET name = 'Rainy Day' WHERE id = " + std::to_string(savings));
    ParsedQif parsed = parse_qif_text("!Account\nNChecking\nTBank\n^\n!Type:Bank\n" + checking_rows +
                                          rec("2/2/25", "-5.00", "PKiosk\n") + "!Account\nNSavings\nTBank\n^\n!Type:Bank\n" +
                                          savings_rows + rec("2/15/25", "50.00", "PTransfer in\n"),
                                      DateOrder::MDY, 1);
    name_after_file(parsed, "/d/export.qif");
    auto s = stage_import(file.conn(), std::move(parsed), {}, 0, 1);
    ASSERT_TRUE(s.ok()) << s.error();
    ASSERT_EQ(s->accounts.size(), 2u);
    EXPECT_EQ(s->accounts.at(0).existing_id, checking);
    EXPECT_EQ(s->accounts.at(0).name, "Joint Checking");
    EXPECT_EQ(s->accounts.at(1).existing_id, savings);
    EXPECT_EQ(s->accounts.at(1).name, "Rainy Day");
    EXPECT_EQ(statuses(*s), (std::vector<std::string>{"duplicate", "duplicate", "new", "duplicate", "new"}));
}

TEST(Staging, AnAccountAFileNamesIsFoundByItsRowsOnceItsNameWentToAnother) {
    TempDataFile file;
    int64_t checking = file.add_account("Checking");
    int64_t savings = file.add_account("Savings");
    const std::string checking_rows = rec("1/10/25", "-25.00", "PGrocer\n") + rec("1/28/25", "-12.00", "PCafe\n");
    const std::string savings_rows = rec("1/15/25", "100.00", "PTransfer in\n") + rec("1/31/25", "0.12", "PInterest\n");
    using Txn = TempDataFile::Txn;
    for (const auto& [id, name, rows] : {std::tuple{checking, "Checking", checking_rows}, std::tuple{savings, "Savings", savings_rows}})
        for (const auto& row : stage(file, account(name, rows)).rows)
            file.add_transaction(Txn{id, std::string(row.date.view()), row.amount, std::string(*row.payee),
                                     std::string(*row.fingerprint), {}});
    // The checking account renamed, then the savings account given its old name, as the page renames them.
    file.exec("UPDATE accounts SET import_name = name, name = 'Household' WHERE id = " + std::to_string(checking));
    file.exec("UPDATE accounts SET import_name = name, name = 'Checking' WHERE id = " + std::to_string(savings));
    const auto next = [&](const std::string& checking_text) {
        ParsedQif parsed = parse_qif_text("!Account\nNChecking\nTBank\n^\n!Type:Bank\n" + checking_text, DateOrder::MDY, 1);
        name_after_file(parsed, "/d/export.qif");
        auto s = stage_import(file.conn(), std::move(parsed), {}, 0, 1);
        EXPECT_TRUE(s.ok()) << s.error();
        return std::move(*s);
    };
    auto s = next(checking_rows + rec("2/2/25", "-5.00", "PKiosk\n"));
    ASSERT_EQ(s.accounts.size(), 1u);
    EXPECT_EQ(s.accounts.at(0).existing_id, checking);
    EXPECT_EQ(s.accounts.at(0).name, "Household");
    EXPECT_EQ(statuses(s), (std::vector<std::string>{"duplicate", "duplicate", "new"}));
    // A file no other account holds stays with the account of its name, though that holds rows of its own on its days.
    auto own = next(rec("1/16/25", "-7.00", "PFlorist\n"));
    EXPECT_EQ(own.accounts.at(0).existing_id, savings);
    EXPECT_EQ(statuses(own), (std::vector<std::string>{"new"}));
}

TEST(Staging, ARenamedAccountWhoseRowsTheUserTidiedTakesItsNextDownload) {
    TempDataFile file;
    int64_t download = file.add_account("download");
    const std::string january = rec("1/5/25", "-42.17", "PAMZN MKTP US*2K4\n") +
                                rec("1/22/25", "-5.25", "PSQ *BLUE BOTTLE COFFEE\n") +
                                rec("1/27/25", "-38.90", "PSHELL OIL 5744\n");
    // January's rows with the fingerprints its import gave them, as the user left them: payees renamed, an amount
    // corrected.
    const std::vector<std::pair<std::string, int64_t>> tidied = {{"Amazon", -4217}, {"Blue Bottle", -525}, {"Shell", -3980}};
    using Txn = TempDataFile::Txn;
    const auto rows = stage(file, account("download", january)).rows;
    for (size_t i = 0; i < rows.size(); ++i)
        file.add_transaction(Txn{download, std::string(rows[i].date.view()), tidied[i].second, tidied[i].first,
                                 std::string(*rows[i].fingerprint), {}});
    // Renamed as the page renames it, keeping the name its rows were fingerprinted under.
    file.exec("UPDATE accounts SET import_name = name, name = 'Checking' WHERE id = " + std::to_string(download));
    ParsedQif parsed = parse_qif_text("!Type:Bank\n" + rec("1/22/25", "-5.25", "PSQ *BLUE BOTTLE COFFEE\n") +
                                          rec("1/27/25", "-38.90", "PSHELL OIL 5744\n") + rec("2/2/25", "-20.00", "PATM 0907\n"),
                                      DateOrder::MDY, 1);
    name_after_file(parsed, "/d/download (1).qif");
    auto s = stage_import(file.conn(), std::move(parsed), {}, 0, 1);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->accounts.at(0).existing_id, download);
    EXPECT_EQ(s->accounts.at(0).name, "Checking");
    EXPECT_EQ(statuses(*s), (std::vector<std::string>{"duplicate", "duplicate", "new"}));
}

TEST(Staging, TransferPairsInBothFileOrders) {
    for (bool checking_first : {true, false}) {
        TempDataFile file;
        std::string a = account("Checking", rec("3/5/24", "-50.00", "L[Savings]\nCc\n"));
        std::string b = account("Savings", rec("3/5/24", "50.00", "L[CHECKING]\nCR\n"));
        auto s = stage(file, checking_first ? a + b : b + a);
        const StagedRow& first = s.rows[0];
        const StagedRow& later = s.rows[1];
        EXPECT_EQ(first.status, RowStatus::New);
        EXPECT_TRUE(first.include);
        EXPECT_EQ(first.note, std::nullopt);
        EXPECT_EQ(first.counter_cleared, later.cleared);
        EXPECT_EQ(later.status, RowStatus::Counterpart);
        EXPECT_FALSE(later.include);
        EXPECT_EQ(later.note, "Other side of transfer from " + std::string(*later.transfer));
        EXPECT_EQ(s.summary.counterpart, 1u);
        EXPECT_EQ(s.summary.new_, 1u);
    }
}

TEST(Staging, TransferQueuesAndSplitTransfers) {
    struct Case {
        const char* name;
        std::string qif;
        std::vector<std::string> statuses;
        std::vector<std::optional<std::string>> notes;
    };
    const std::string wait = rec("3/5/24", "-50.00", "L[Savings]\n");
    const std::string split_to_checking = rec("3/5/24", "50.00", "SFood\n$10.00\nS[Checking]\n$50.00\n");
    const Case cases[] = {
        {"two waiting rows, one match: the earlier pairs",
         account("Checking", wait + wait) + account("Savings", rec("3/5/24", "50.00", "L[Checking]\n")),
         {"new", "new", "counterpart"},
         {std::nullopt, std::nullopt, "Other side of transfer from Checking"}},
        {"a split transfer takes the waiting plain row",
         account("Checking", wait) + account("Savings", split_to_checking),
         {"counterpart", "new"},
         {"Other side of a split transfer in Savings", std::nullopt}},
        {"a split row never pairs with a waiting split row; both are noted",
         account("Savings", rec("3/5/24", "-50.00", "SFood\n$0.00\nS[Checking]\n$-50.00\n")) +
             account("Checking", rec("3/5/24", "50.00", "SFood\n$0.00\nS[Savings]\n$50.00\n")),
         {"new", "new"},
         {"Other side in Checking not found; the import adds one", "Other side in Savings not found; the import adds one"}},
        {"a transfer into its own account never waits",
         account("Checking", rec("3/5/24", "-50.00", "L[CHECKING]\n")) +
             account("Checking", rec("3/5/24", "50.00", "L[Checking]\n")),
         {"new", "new"},
         {std::nullopt, std::nullopt}},
        {"dates must agree", account("Checking", wait) + account("Savings", rec("3/6/24", "50.00", "L[Checking]\n")),
         {"new", "new"},
         {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        TempDataFile file;
        auto s = stage(file, c.qif);
        EXPECT_EQ(statuses(s), c.statuses) << c.name;
        std::vector<std::optional<std::string>> notes;
        for (const auto& row : s.rows) notes.push_back(row.note.to_optional());
        EXPECT_EQ(notes, c.notes) << c.name;
    }
    TempDataFile file;
    auto s = stage(file, account("Checking", rec("3/5/24", "-50.00", "L[Savings]\nCR\n")) +
                             account("Savings", rec("3/5/24", "50.00", "CX\nSFood\n$10.00\nS[Checking]\n$50.00\n")));
    // The split that transfers keeps its other side's state; the row has none of its own.
    EXPECT_EQ(s.rows[1].splits[1].counter_cleared, Cleared::Reconciled);
    EXPECT_EQ(s.rows[1].splits[0].counter_cleared, std::nullopt);
    EXPECT_EQ(s.rows[1].counter_cleared, std::nullopt);
    EXPECT_EQ(s.rows[0].pair, 1u);
    EXPECT_EQ(s.rows[1].status, RowStatus::New);
}

TEST(Staging, DuplicatesOfExistingTransactions) {
    TempDataFile file;
    int64_t checking = file.add_account("Checking");
    const std::string fp_row = rec("3/10/24", "-12.00", "PCorner Shop\n");
    // The fingerprint the file's row will carry, from a staging with no candidates.
    std::string fp(*stage(file, account("Checking", fp_row)).rows[0].fingerprint);

    using Txn = TempDataFile::Txn;
    file.add_transaction(Txn{checking, "2024-03-10", -1200, "Elsewhere", fp, {}});        // fingerprint
    file.add_transaction(Txn{checking, "2024-03-11", -500, "COFFEE!", {}, {}});          // date, amount, payee
    file.add_transaction(Txn{checking, "2024-03-12", -700, std::nullopt, {}, {}});       // no payee: any payee
    file.add_transaction(Txn{checking, "2024-03-09", -900, "Bakery", {}, {}});           // 3 days: possible
    file.add_transaction(Txn{checking, "2024-03-09", -1100, std::nullopt, {}, {}});      // 4 days: new
    file.add_transaction(Txn{checking, "2024-03-12", -800, "Market", {}, {}});           // investment cash
    file.exec("UPDATE transactions SET inv_id = 1 WHERE amount = -800");
    file.add_transaction(Txn{checking, "2024-03-14", -300, "Tea", "0badf00d", {}});       // same fp, other date

    std::string records = fp_row + rec("3/11/24", "-5.00", "PCoffee\n") + rec("3/11/24", "-5.00", "PCoffee\n") +
                          rec("3/12/24", "-7.00", "PAnyone\n") + rec("3/12/24", "-9.00", "PBread\n") +
                          rec("3/13/24", "-11.00") + rec("3/12/24", "-8.00", "PMarket\n") +
                          rec("3/14/24", "-3.00", "PTea\n");
    auto s = stage(file, account("Checking", records));
    EXPECT_EQ(statuses(s), (std::vector<std::string>{"duplicate", "duplicate", "new", "duplicate", "possible", "new",
                                                     "new", "duplicate"}));
    EXPECT_EQ(s.rows[0].note, "Same import fingerprint");
    EXPECT_EQ(s.rows[1].note, "Same date, amount and payee");
    EXPECT_EQ(s.rows[2].note, std::nullopt);  // the one candidate is used
    EXPECT_EQ(s.rows[4].note, "Looks like 2024-03-09 Bakery");
    for (size_t i : {0, 1, 3, 4}) EXPECT_FALSE(s.rows[i].include) << i;
    EXPECT_EQ(s.summary.duplicate, 3u + 1u);
    EXPECT_EQ(s.summary.possible, 1u);
    EXPECT_EQ(s.summary.new_, 3u);
    EXPECT_GE(s.summary.dedupe_ms, 0.0);
}

TEST(Staging, FingerprintDuplicateNeedsSameDateOrAmountAndPossibleNoteWithoutPayee) {
    const std::string row = rec("3/10/24", "-12.00", "PShop\n");
    std::string fp;
    {
        TempDataFile bare;
        fp = std::string(*stage(bare, account("Checking", row)).rows[0].fingerprint);
    }
    struct Case {
        const char* date;
        int64_t amount;
        bool with_fp;
        RowStatus status;
        const char* note;
    };
    // The row as imported before, its date or its amount corrected since, is
    // a fingerprint duplicate; with both changed the fingerprint alone is not
    // trusted. A candidate without payee leaves the possible note at its date.
    for (const Case& c : {Case{"2024-03-12", -1200, true, RowStatus::Duplicate, "Same import fingerprint"},
                          Case{"2024-03-10", -1300, true, RowStatus::Duplicate, "Same import fingerprint"},
                          Case{"2024-03-12", -1300, true, RowStatus::New, nullptr},
                          Case{"2024-03-12", -1200, false, RowStatus::Possible, "Looks like 2024-03-12"}}) {
        SCOPED_TRACE(std::string(c.date) + " " + std::to_string(c.amount));
        TempDataFile file;
        int64_t checking = file.add_account("Checking");
        file.add_transaction(TempDataFile::Txn{checking, c.date, c.amount, std::nullopt,
                                               c.with_fp ? std::optional<std::string>(fp) : std::nullopt, {}});
        auto s = stage(file, account("Checking", row));
        EXPECT_EQ(s.rows[0].status, c.status);
        EXPECT_EQ(s.rows[0].note, c.note ? std::optional<std::string>(c.note) : std::nullopt);
    }
}

TEST(Staging, ImportRules) {
    TempDataFile file;
    file.exec(
        "INSERT INTO categories (id, name) VALUES (1, 'Food'), (3, 'Fun');"
        "INSERT INTO categories (id, name, parent_id) VALUES (2, 'Groceries', 1);"
        "INSERT INTO rules (match, pattern, rename, category_id, tags, sort) VALUES"
        " ('contains', 'market', 'Market Hall', 2, 'home, garden,,home', 0),"
        " ('starts', '  FRESH   market', 'Never', 3, NULL, 1),"
        " ('equals', 'bakery', NULL, NULL, 'Trip', 2);");
    int64_t checking = file.add_account("Checking");
    file.add_transaction(TempDataFile::Txn{checking, "2024-04-02", -300, "bakery", {}, {}});
    std::string records = rec("4/1/24", "-10.00", "PFresh  MARKET\n") +              // rule 1, category given
                          rec("4/1/24", "-11.00", "PFresh Market\nLFun/home\n") +    // has a category and tag
                          rec("4/1/24", "-12.00", "PFresh Market\nL[Savings]\n") +   // transfer
                          rec("4/1/24", "-13.00", "PMarket\nSFun\n$-13.00\n") +      // splits
                          rec("4/2/24", "-3.00", "PBakery\n") +                       // rule 3 on a duplicate
                          rec("4/3/24", "-4.00", "PBakery Two\n") +                   // no rule
                          rec("4/3/24", "-5.00");                                      // no payee
    auto s = stage(file, account("Checking", records));
    EXPECT_EQ(s.summary.rules_applied, 5u);
    EXPECT_EQ(s.rows[0].payee, "Market Hall");
    EXPECT_EQ(s.rows[0].category, "Food:Groceries");
    EXPECT_EQ(s.rows[0].tags, (std::vector<std::string>{"home", "garden"}));
    EXPECT_EQ(s.rows[0].note, "Categorised by a rule");
    EXPECT_EQ(s.rows[1].category, "Fun");
    EXPECT_EQ(s.rows[1].tags, (std::vector<std::string>{"home", "garden"}));
    EXPECT_EQ(s.rows[2].category, std::nullopt);
    EXPECT_EQ(s.rows[2].payee, "Market Hall");
    EXPECT_EQ(s.rows[3].category, std::nullopt);
    EXPECT_EQ(s.rows[4].status, RowStatus::Duplicate);
    EXPECT_EQ(s.rows[4].note, "Same date, amount and payee");
    EXPECT_EQ(s.rows[4].tags, (std::vector<std::string>{"Trip"}));
    EXPECT_EQ(s.rows[5].note, std::nullopt);
    EXPECT_EQ(s.rows[6].note, std::nullopt);
    // The fingerprint comes from the payee as the file gave it.
    TempDataFile bare;
    EXPECT_EQ(s.rows[0].fingerprint, stage(bare, account("Checking", records)).rows[0].fingerprint);

    file.exec("DROP TABLE rules");
    EXPECT_EQ(stage(file, account("Checking", records)).summary.rules_applied, 0u);
}

// The reader keeps one copy of a text for every field that holds it; a rule
// changes its own row's fields without touching the text they shared.
TEST(Staging, RulesChangeARowsTextsAndNotTheSameTextsElsewhere) {
    TempDataFile file;
    file.exec(
        "INSERT INTO categories (id, name) VALUES (3, 'Fun');"
        "INSERT INTO rules (match, pattern, rename, category_id, tags, sort) VALUES"
        " ('equals', 'market', 'Market Hall', 3, 'Trip', 0);");
    file.add_account("Checking");
    std::string records = rec("4/1/24", "-10.00", "PMarket\nMMarket\n") +
                          rec("4/1/24", "-11.00", "PFun Shop\nMMarket\nLMarket\n") +
                          rec("4/1/24", "-12.00", "PMarket\nLMarket/Market\n");
    auto s = stage(file, account("Checking", records));
    EXPECT_EQ(s.summary.rules_applied, 2u);
    EXPECT_EQ(s.rows[0].payee, "Market Hall");
    EXPECT_EQ(s.rows[0].memo, "Market");
    EXPECT_EQ(s.rows[0].category, "Fun");
    EXPECT_EQ(s.rows[0].tags, (std::vector<std::string>{"Trip"}));
    EXPECT_EQ(s.rows[1].payee, "Fun Shop");
    EXPECT_EQ(s.rows[1].memo, "Market");
    EXPECT_EQ(s.rows[1].category, "Market");
    EXPECT_TRUE(s.rows[1].tags.empty());
    EXPECT_EQ(s.rows[2].payee, "Market Hall");
    EXPECT_EQ(s.rows[2].category, "Market");
    EXPECT_EQ(s.rows[2].tags, (std::vector<std::string>{"Market", "Trip"}));
}

TEST(Staging, ProgressAndEmptyFile) {
    TempDataFile file;
    Progress progress;
    auto s = stage(file, "", 2, &progress);
    EXPECT_EQ(s.summary.total, 0u);
    EXPECT_EQ(s.summary.new_ + s.summary.duplicate + s.summary.possible + s.summary.counterpart, 0u);
    EXPECT_EQ(progress, (Progress{{"stage", 0}, {"staged", 1}}));
    std::vector<std::string> labels;
    for (const auto& part : s.summary.parts) labels.push_back(part.first);
    EXPECT_EQ(labels, (std::vector<std::string>{"accounts_rules", "fp_keys_parallel", "fingerprints", "rows", "classify"}));

    ParsedQif big;
    big.accounts.push_back(QifAccount{"Checking", std::nullopt, 100001});
    big.rows.resize(100001);
    for (auto& row : big.rows) {
        row.account = 0;
        row.date = "2024-01-01";
    }
    progress.clear();
    auto staged = stage_import(file.conn(), std::move(big),
                               [&](std::string_view stage, double f) { progress.emplace_back(stage, f); }, 0, 2);
    ASSERT_TRUE(staged.ok());
    EXPECT_EQ(progress, (Progress{{"stage", 0}, {"stage", 0}, {"stage", 100000.0 / 100001.0}, {"staged", 1}}));
}

TEST(Staging, FailuresCarrySqliteAndColumnTexts) {
    TempDataFile no_schema(false);
    Progress progress;
    auto missing = try_stage(no_schema, account("Checking", rec("1/1/24", "1.00")), 1, &progress);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "no such table: accounts");
    EXPECT_EQ(progress, (Progress{{"stage", 0}}));

    TempDataFile file;
    int64_t checking = file.add_account("Checking");
    file.exec("INSERT INTO transactions (account_id, date, amount) VALUES (" + std::to_string(checking) +
              ", '2024-01-01', 'abc')");
    auto bad = try_stage(file, account("Checking", rec("1/1/24", "1.00")));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "Invalid column type Text at index: 2, name: amount");
}

TEST(Staging, SummaryJsonKeysInOrder) {
    TempDataFile file;
    auto s = stage(file, account("Checking", rec("1/1/24", "1.00")));
    s.summary.dedupe_ms = std::numeric_limits<double>::infinity();
    auto j = stage_summary_json(clone_stage_summary(s.summary));
    std::vector<std::string> keys;
    for (const auto& item : j.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"total", "new", "duplicate", "possible", "counterpart", "accounts",
                                              "warnings", "unsupported", "rules_applied", "parse_ms", "stage_ms",
                                              "dedupe_ms", "parts", "date_order", "warning_count",
                                              "investment_records"}));
    EXPECT_TRUE(j["dedupe_ms"].is_null());
    EXPECT_EQ(j["accounts"][0].dump(), R"({"idx":0,"name":"Checking","existing_id":null,"ty":"checking","rows":1})");
}

}  // namespace
