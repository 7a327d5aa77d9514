// The bulk commit's smaller pieces on their own: shard counts from the
// environment, shard preparation that fails half-way, the name directory's
// matching and creation rules, multi-row batches at the 128-row edge, the
// aggregate, indexes kept live by name, batch ids and import dates.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bulk/aggregate.hpp"
#include "bulk/commit_import.hpp"
#include "bulk/name_directory.hpp"
#include "bulk/row_inserts.hpp"
#include "bulk/shards.hpp"
#include "bulk/snapshot_rebuild.hpp"
#include "commands/staged_import_ops.hpp"
#include "commit_fixture.hpp"
#include "temp_data_file.hpp"
#include "test_support.hpp"

namespace {

using namespace brackwin;
using namespace brackwin::bulk;
using brackwin::testing::TempDataFile;
namespace fx = brackwin::testing;

using brackwin::testing::query_text;
namespace fs = std::filesystem;

// TMPDIR pointed at a directory of the test's own while it lives.
struct PrivateTempDir {
    const char* before = std::getenv("TMPDIR");
    std::string saved = before ? before : "";
    brackwin::testing::TempDir dir;
    PrivateTempDir() { ::setenv("TMPDIR", dir.path().c_str(), 1); }
    ~PrivateTempDir() {
        if (before) ::setenv("TMPDIR", saved.c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    // The shards' files (the test's own data files lie beside them).
    size_t entries() const {
        size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            n += e.path().filename().string().starts_with("brackwin-shard-");
        return n;
    }
};

TEST(BulkParts, ShardCountFromTheEnvironment) {
    struct Case {
        const char* value;
        std::optional<size_t> count;
    };
    for (auto c : {Case{"1", 1}, Case{"0", 0}, Case{"+3", 3}, Case{"10", 10}, Case{"-3", std::nullopt},
                   Case{" 3", std::nullopt}, Case{"3x", std::nullopt}, Case{"", std::nullopt}, Case{"+", std::nullopt},
                   Case{"18446744073709551616", std::nullopt}})
        EXPECT_EQ(parse_shard_env(c.value), c.count) << c.value;
    EXPECT_EQ(import_shard_count(5), 5u);
}

TEST(BulkParts, ShardPreparationThatFailsDetachesWhatItAttached) {
    TempDataFile file;
    sqlite3* db = file.conn().raw();
    PrivateTempDir tmp;
    auto none = prepare_import_shards(db, 1);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    // SQLite attaches ten databases at most: the eleventh fails.
    auto many = prepare_import_shards(db, 100);
    ASSERT_FALSE(many.ok());
    EXPECT_EQ(query_text(db, "SELECT COUNT(*) FROM pragma_database_list"), "1");  // main alone
    EXPECT_EQ(tmp.entries(), 0u);
    {
        // A temporary directory that is no directory: no shards, the commit inserts directly.
        const std::string not_a_directory = tmp.dir.file("plain");
        std::ofstream(not_a_directory) << "x";
        ::setenv("TMPDIR", not_a_directory.c_str(), 1);
        auto refused = prepare_import_shards(db, 3);
        ::setenv("TMPDIR", tmp.dir.path().c_str(), 1);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().rfind("No temporary directory for the import's shards: ", 0), 0u) << refused.error();
        EXPECT_EQ(query_text(db, "SELECT COUNT(*) FROM pragma_database_list"), "1");
    }
    auto three = prepare_import_shards(db, 3);
    ASSERT_TRUE(three.ok()) << three.error();
    EXPECT_EQ((*three)[2].alias, "shard2");
    // Files in the temporary directory whose names are gone once the shards
    // are ready: a commit that dies leaves nothing.
    EXPECT_EQ(fs::path((*three)[0].path).parent_path(), tmp.dir.path());
    EXPECT_EQ(tmp.entries(), 0u);
    EXPECT_EQ(query_text(db, "SELECT COUNT(*) FROM shard1.sqlite_master"), "2");
    EXPECT_EQ(query_text((*three)[1].writer.get(), "SELECT COUNT(*) FROM sqlite_master"), "2");
    detach_shards(db, *three);
    EXPECT_EQ(query_text(db, "SELECT COUNT(*) FROM pragma_database_list"), "1");
    EXPECT_EQ(tmp.entries(), 0u);
    TempDataFile bare(false);
    EXPECT_EQ(prepare_import_shards(bare.conn().raw(), 2).error(),
              "The data file has no \"transactions\", which Brackwin needs here.");
    EXPECT_EQ(tmp.entries(), 0u);
}

TEST(BulkParts, NameDirectoryMatchingAndCreation) {
    TempDataFile file;
    sqlite3* db = file.conn().raw();
    file.exec("INSERT INTO payees (id, name) VALUES (2, 'ÉCOLE'), (9, 'école');"
              "INSERT INTO accounts (name, type) VALUES ('SAVINGS', 'savings');"
              "INSERT INTO categories (name, is_income) VALUES ('Salary', 0)");
    ImportCommitSummary summary;
    auto dir = NameDirectory::load(db, summary);
    ASSERT_TRUE(dir.ok()) << dir.error();
    EXPECT_EQ(*dir->get_or_create_payee("  École "), 9);
    EXPECT_EQ(*dir->get_or_create_payee(" \t"), std::nullopt);
    EXPECT_EQ(*dir->get_or_create_account("Savings"), 1);
    EXPECT_EQ(*dir->get_or_create_account("Brokerage"), 2);
    EXPECT_EQ(summary.accounts_created, 1u);
    EXPECT_EQ(*dir->get_or_create_category_path("::", IncomeFlag::Undecided), std::nullopt);
    auto groceries = *dir->get_or_create_category_path(" Food : Groceries ", IncomeFlag::Undecided);
    EXPECT_EQ(query_text(db, "SELECT name, parent_id FROM categories WHERE id = " + std::to_string(*groceries)),
              "Groceries|" + query_text(db, "SELECT id FROM categories WHERE name = 'Food'"));
    // Below an existing node the new one takes that node's flag.
    auto bonus = *dir->get_or_create_category_path("Salary:Bonus", IncomeFlag::Undecided);
    EXPECT_EQ(query_text(db, "SELECT is_income FROM categories WHERE id = " + std::to_string(*bonus)), "0");
    auto interest = *dir->get_or_create_category_path("Income:Interest", IncomeFlag::No);
    EXPECT_EQ(query_text(db, "SELECT is_income FROM categories WHERE id = " + std::to_string(*interest)), "0");
    for (auto [text, yes] : {std::pair{"Income", true}, {"income tax", true}, {"Wages & tips", true},
                             {"salary-2", true}, {"Incomes", false}, {"salary2", false}, {"wages_x", false}})
        EXPECT_EQ(income_first_part(text), yes) << text;
}

TEST(BulkParts, MultiRowBatchesAtTheEdge) {
    for (size_t rows : {0, 1, 127, 128, 129, 300}) {
        TempDataFile file;
        file.exec("CREATE TABLE t (a INTEGER, b TEXT)");
        auto batch = MultiRowInsert::prepare(file.conn().raw(), "INSERT INTO t (a, b)", "(?,?)", 2);
        ASSERT_TRUE(batch.ok());
        const std::string word = "w";
        for (size_t i = 0; i < rows; ++i) {
            batch->push(static_cast<int64_t>(i));
            batch->push(std::string_view(word));
            ASSERT_TRUE(batch->row_done().ok());
        }
        ASSERT_TRUE(batch->flush().ok());
        EXPECT_EQ(query_text(file.conn().raw(), "SELECT COUNT(*), COALESCE(SUM(a), 0) FROM t"),
                  std::to_string(rows) + "|" + std::to_string(rows * (rows ? rows - 1 : 0) / 2));
    }
}

TEST(BulkParts, AggregateCountsBothSidesOfATransfer) {
    fast_import::StagedImport staged;
    staged.rows.resize(3);
    staged.rows[0].date = "2024-01-02";
    staged.rows[0].amount = -500;
    staged.rows[1].date = "2023-12-31";
    staged.rows[1].amount = 100;
    staged.rows[2].date = "2024-01-02";
    staged.rows[2].splits = {fast_import::QifSplit{std::nullopt, std::nullopt, std::nullopt, 30, std::nullopt},
                             fast_import::QifSplit{std::nullopt, std::nullopt, std::nullopt, -30, std::nullopt}};
    for (auto& r : staged.rows) r.account = 0;
    std::vector<ResolvedRow> resolved(3);
    const ResolvedSplit transfer[] = {ResolvedSplit{std::nullopt, 2}}, plain[] = {ResolvedSplit{}, ResolvedSplit{}};
    resolved[0].splits = transfer;
    resolved[1].splits = std::span(plain).first(1);
    resolved[2].splits = plain;
    auto agg = aggregate_worker({0, 1, 2}, staged, {1}, resolved);
    EXPECT_EQ(agg.deltas.at(1), -400);
    EXPECT_EQ(agg.deltas.at(2), 500);
    EXPECT_EQ(agg.first_dates.at(1), "2023-12-31");
    EXPECT_EQ(agg.date_sums.at(1).at("2024-01-02"), -500);  // the zero-sum split row adds 0
    EXPECT_EQ(agg.first_dates.at(2), "2024-01-02");
    EXPECT_TRUE(aggregate_worker({}, staged, {1}, {}).deltas.empty());
}

TEST(BulkParts, IndexesNamedLiveStayLive) {
    struct Case {
        const char* live;
        std::string dropped_count;
    };
    for (auto c : {Case{"splits_txn,txn_tags_tag", "3"}, Case{"splits_txn, txn_tags_tag", "4"},
                   Case{"transactions_account_date,transactions_fitid,splits_txn,splits_category,txn_tags_tag,splits_memo", "0"}}) {
        ::setenv("VARNEL_IMPORT_LIVE_IDX", c.live, 1);
        TempDataFile file;
        // An index the commit drops is missing while the rows go in; a
        // trigger on transactions counts them at that moment.
        file.exec("CREATE TABLE seen (n INTEGER); CREATE TRIGGER count_indexes AFTER INSERT ON transactions WHEN "
                  "NEW.id = 1 BEGIN INSERT INTO seen SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name "
                  "IN ('transactions_account_date','transactions_fitid','splits_txn','splits_category','txn_tags_tag'); "
                  "END");
        std::string qif = "!Type:Bank\n";
        for (int i = 0; i < 5001; ++i) qif += "D01/02/2024\nT-1.00\n^\n";
        auto staged = fx::stage_text(file.conn(), qif, 2);
        for (auto& r : staged.rows) r.include = true;
        auto outcome = commit_import(file.conn(), staged, fx::commit_options("f1", "2024-02-01", 0, 2), {});
        ::unsetenv("VARNEL_IMPORT_LIVE_IDX");
        ASSERT_TRUE(outcome.result.ok()) << outcome.result.error();
        EXPECT_EQ(std::to_string(5 - std::stoi(query_text(file.conn().raw(), "SELECT n FROM seen"))), c.dropped_count)
            << c.live;
        EXPECT_EQ(outcome.result->rebuilt_indexes, c.dropped_count != "0");
        EXPECT_EQ(query_text(file.conn().raw(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                                            "('transactions_account_date','transactions_fitid','splits_txn',"
                                            "'splits_category','txn_tags_tag')"),
                  "5");
    }
}

TEST(BulkParts, SnapshotMonthsRunToToday) {
    // An account gets a row at the end of each month that holds its transactions and one at today, however far
    // apart they lie: a row of the year 100 costs two rows, not nineteen centuries of them.
    struct Case {
        std::vector<std::pair<const char*, int64_t>> txns;
        const char* today;
        const char* rows;
    };
    for (const auto& c :
         {Case{{}, "2024-02-10", "2024-02-10=0"},
          Case{{{"2023-12-05", 5}, {"2024-02-01", 7}}, "2024-02-10", "2023-12-31=5\n2024-02-10=12"},
          Case{{{"2024-01-20", 5}}, "2024-02-29", "2024-01-31=5\n2024-02-29=5"},
          Case{{{"1900-02-01", 5}}, "1900-03-01", "1900-02-28=5\n1900-03-01=5"},
          Case{{{"2000-02-03", 5}, {"2000-02-29", 1}}, "2000-02-29", "2000-02-29=6"},
          Case{{{"0100-01-01", 5}, {"2024-03-01", 1}, {"2024-03-09", 1}}, "2024-03-05", "0100-01-31=5\n2024-03-05=6"}}) {
        TempDataFile file;
        file.add_account("Checking");
        for (const auto& [date, amount] : c.txns)
            file.exec("INSERT INTO transactions (account_id, date, amount) VALUES (1, '" + std::string(date) + "', " +
                      std::to_string(amount) + ")");
        file.exec("DELETE FROM balance_snapshots");
        const std::string start = c.txns.empty() ? std::string("2024-01-01") : c.txns.front().first;
        auto written = rebuild_balance_snapshots(file.conn().raw(), {}, {}, start, c.today);
        ASSERT_TRUE(written.ok()) << written.error();
        EXPECT_EQ(query_text(file.conn().raw(), "SELECT asof || '=' || balance FROM balance_snapshots ORDER BY asof"),
                  c.rows)
            << c.today;
    }
    TempDataFile file;
    file.add_account("Empty");
    EXPECT_EQ(*rebuild_balance_snapshots(file.conn().raw(), {}, {}, std::nullopt, "2024-01-01"), 0u);
    for (const char* bad : {"2024-02-30", "2024-13-01", "24-01-01", "2024/01/01"}) EXPECT_FALSE(is_calendar_date(bad));
    EXPECT_TRUE(is_calendar_date("2024-02-29"));
}

TEST(BulkParts, BatchIdsAndImportDates) {
    EXPECT_EQ(commands::batch_id_for(0), "f");
    EXPECT_EQ(commands::batch_id_for(35), "fz");
    EXPECT_EQ(commands::batch_id_for(36), "f10");
    EXPECT_EQ(commands::civil_date(0), "1970-01-01");
    EXPECT_EQ(commands::civil_date(-5), "1970-01-01");
    EXPECT_EQ(commands::civil_date(951782400), "2000-02-29");
    EXPECT_EQ(commands::civil_date(1709251199), "2024-02-29");
}

}  // namespace
