// The bulk commit against real data files made from the embedded schema: what
// it writes (rows, splits, inline rows, transfers and their other sides,
// names), shards against direct inserts, balances and snapshots against the
// page's rules, the undo step, and a failure half-way that must leave the
// file and the connection exactly as they were.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bulk/commit_import.hpp"
#include "bulk/undo_script.hpp"
#include "commit_fixture.hpp"
#include "db/own_work.hpp"
#include "qif_generator.hpp"
#include "temp_data_file.hpp"
#include "case_tables.hpp"

namespace {

using namespace brackwin;
using namespace brackwin::bulk;
using brackwin::testing::TempDataFile;
namespace fx = brackwin::testing;

constexpr const char* kToday = "2024-06-15";

using brackwin::testing::query_text;

ImportCommitSummary commit_ok(TempDataFile& file, const fast_import::StagedImport& staged, size_t shards = 0,
                              unsigned workers = 2, std::string batch = "fbatch") {
    auto outcome = commit_import(file.conn(), staged, fx::commit_options(std::move(batch), kToday, shards, workers), {});
    EXPECT_TRUE(outcome.result.ok()) << (outcome.result.ok() ? "" : outcome.result.error());
    return outcome.result.ok() ? *outcome.result : ImportCommitSummary{};
}

// n plain rows in one account, one a day from 2020-01-01 on, each with its payee and category.
std::string simple_qif(size_t n, std::string_view account = "Checking") {
    std::string out = "!Account\nN" + std::string(account) + "\nTBank\n^\n!Type:Bank\n";
    for (size_t i = 0; i < n; ++i) {
        int day = static_cast<int>(i % 28) + 1, month = static_cast<int>(i / 28 % 12) + 1,
            year = 2020 + static_cast<int>(i / 336 % 4);
        out += "D" + std::to_string(month) + "/" + std::to_string(day) + "/" + std::to_string(year) + "\nT-" +
               std::to_string(i % 90 + 1) + ".25\nPPayee " + std::to_string(i % 37) + "\nLFood:Item " +
               std::to_string(i % 11) + "\n^\n";
    }
    return out;
}

void wal(TempDataFile& file) { file.exec("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON"); }

const char* kSmallQif =
    "!Account\nNChecking\nTBank\n^\n!Type:Bank\n"
    "D01/05/2024\nT-12.50\nPCoffee\nLFood:Dining/Trip\n^\n"
    "D01/06/2024\nT-100.00\nPMove\nL[Savings]\nC*\n^\n"
    "D01/07/2024\nT-30.00\nPShop\nSFood:Groceries\nEweekly\n$-20.00\nSHousehold\n$-10.00\n^\n"
    "D02/10/2024\nT500.00\nPPayroll\nLSalary\n^\n";

TEST(BulkCommit, WritesRowsSplitsTransfersAndNames) {
    TempDataFile file;
    auto staged = fx::stage_text(file.conn(), kSmallQif, 1);
    auto summary = commit_ok(file, staged);
    sqlite3* db = file.conn().raw();
    EXPECT_EQ(summary.transactions, 4u);
    EXPECT_EQ(summary.counterparts, 1u);
    EXPECT_EQ(summary.accounts_created, 2u);
    EXPECT_EQ(summary.skipped, 0u);
    EXPECT_FALSE(summary.rebuilt_indexes);
    EXPECT_EQ(query_text(db, "SELECT id, name FROM accounts ORDER BY id"), "1|Checking\n2|Savings");
    // Inline rows carry their category; the rest have split rows; the transfer's
    // two split rows point at each other.
    EXPECT_EQ(query_text(db, "SELECT t.id, t.account_id, t.date, t.amount, t.status, t.inl, p.name, "
                         "(SELECT name FROM categories WHERE id = t.category_id), t.import_batch FROM transactions t "
                         "LEFT JOIN payees p ON p.id = t.payee_id ORDER BY t.id"),
              "1|1|2024-01-05|-1250||1|Coffee|Dining|fbatch\n"
              "2|1|2024-01-06|-10000|c|0|Move|NULL|fbatch\n"
              "3|1|2024-01-07|-3000||0|Shop|NULL|fbatch\n"
              "4|1|2024-02-10|50000||1|Payroll|Salary|fbatch\n"
              "5|2|2024-01-06|10000||0|Move|NULL|fbatch");
    EXPECT_EQ(query_text(db, "SELECT id, txn_id, category_id IS NOT NULL, transfer_account_id, link_split_id, memo, amount "
                         "FROM splits ORDER BY id"),
              "1|2|0|2|4|NULL|-10000\n"
              "2|3|1|NULL|NULL|weekly|-2000\n"
              "3|3|1|NULL|NULL|NULL|-1000\n"
              "4|5|0|1|1|NULL|10000");
    EXPECT_EQ(query_text(db, "SELECT c.name, c.is_income, COALESCE(p.name, '') FROM categories c LEFT JOIN categories p "
                         "ON p.id = c.parent_id ORDER BY c.id"),
              "Food|0|\nDining|0|Food\nGroceries|0|Food\nHousehold|0|\nSalary|1|\nIncome|1|\nDividends|1|Income");
    EXPECT_EQ(query_text(db, "SELECT tt.txn_id, t.name FROM txn_tags tt JOIN tags t ON t.id = tt.tag_id"), "1|Trip");
    EXPECT_EQ(fx::balance_mismatch(db), "");
    EXPECT_EQ(fx::snapshot_mismatch(db, "2024-01", kToday), "");
    // The balance triggers are back.
    EXPECT_EQ(query_text(db, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'accounts_balance_%'"), "8");
}

TEST(BulkCommit, ShardsAndDirectInsertsGiveIdenticalDataFiles) {
    const auto qif = fx::generate_qif({.seed = 7, .transactions = 24000, .rows_per_section = 3000});
    std::vector<std::string> dumps;
    // One thread numbers every row itself; more number a stretch each.
    for (auto [shards, workers] : {std::pair<size_t, unsigned>{0, 1}, {3, 2}, {8, 5}}) {
        TempDataFile file;
        wal(file);
        auto staged = fx::stage_text(file.conn(), qif, 2);
        ASSERT_GE(included_rows(staged).size(), kShardMinimum);
        auto summary = commit_ok(file, staged, shards, workers);
        EXPECT_TRUE(summary.rebuilt_indexes);
        EXPECT_EQ(summary.journal, "delete");
        bool sharded = false;
        for (const auto& t : summary.ms) sharded = sharded || t.label == "insert_shards_parallel";
        EXPECT_EQ(sharded, shards > 0);
        sqlite3* db = file.conn().raw();
        EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(query_text(db, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(query_text(db, "PRAGMA foreign_key_check"), "");
        EXPECT_EQ(fx::balance_mismatch(db), "");
        auto first = query_text(db, "SELECT substr(MIN(date), 1, 7) FROM transactions");
        EXPECT_EQ(fx::snapshot_mismatch(db, first, kToday), "");
        dumps.push_back(fx::dump_data(db) + fx::dump_schema(db));
    }
    EXPECT_EQ(dumps[0], dumps[1]);
    EXPECT_EQ(dumps[0], dumps[2]);
}

TEST(BulkCommit, BulkResultEqualsTheSameRowsWrittenOneByOneWithTriggersLive) {
    // The page's path writes row by row with the data file's triggers keeping
    // balance_cached; replaying the bulk result's rows that way into a file
    // holding the same names must give the same balances.
    const auto qif = fx::generate_qif({.seed = 11, .transactions = 6000, .rows_per_section = 1500});
    TempDataFile bulk_file;
    auto staged = fx::stage_text(bulk_file.conn(), qif, 2);
    auto summary = commit_ok(bulk_file, staged, 0, 2);
    EXPECT_TRUE(summary.rebuilt_indexes);
    sqlite3* db = bulk_file.conn().raw();
    TempDataFile page_file;
    page_file.exec("ATTACH '" + bulk_file.path() + "' AS b;"
                   "INSERT INTO accounts (id, name, type) SELECT id, name, type FROM b.accounts;"
                   "INSERT INTO payees SELECT * FROM b.payees; INSERT INTO tags SELECT * FROM b.tags;"
                   "INSERT INTO categories SELECT * FROM b.categories;"
                   "INSERT INTO transactions SELECT * FROM b.transactions ORDER BY id;"
                   "INSERT INTO splits SELECT * FROM b.splits; INSERT INTO txn_tags SELECT * FROM b.txn_tags;");
    EXPECT_EQ(query_text(page_file.conn().raw(), "SELECT id, balance_cached FROM accounts ORDER BY id"),
              query_text(db, "SELECT id, balance_cached FROM accounts ORDER BY id"));
    page_file.exec("DETACH b");
    EXPECT_EQ(fx::balance_mismatch(db), "");
    auto first = query_text(db, "SELECT substr(MIN(date), 1, 7) FROM transactions");
    EXPECT_EQ(fx::snapshot_mismatch(db, first, kToday), "");
    // Ids: the included rows in file order from 1, then the other sides.
    EXPECT_EQ(query_text(db, "SELECT COUNT(*) = MAX(id) FROM transactions"), "1");
    EXPECT_EQ(query_text(db, "SELECT MIN(id), MAX(id) FROM transactions WHERE inl = 1 OR id <= " +
                             std::to_string(summary.transactions)),
              "1|" + std::to_string(summary.transactions));
}

std::string without_snapshots(std::string dump) {
    auto at = dump.find("## balance_snapshots\n");
    auto end = dump.find("## ", at + 3);
    return dump.erase(at, end - at);
}

TEST(BulkCommit, UndoScriptRestoresTheFile) {
    TempDataFile file;
    wal(file);
    sqlite3* db = file.conn().raw();
    auto first = fx::stage_text(file.conn(), kSmallQif, 1);
    commit_ok(file, first, 0, 1, "fone");
    fx::install_undo_journal(db);
    const auto before = fx::dump_data(db);
    const auto triggers = fx::temp_triggers(db);
    auto staged = fx::stage_text(file.conn(), fx::generate_qif({.seed = 3, .transactions = 7000}), 2);
    auto summary = commit_ok(file, staged, 2, 2, "ftwo'q");
    EXPECT_GT(summary.accounts_created, 0u);
    EXPECT_EQ(fx::temp_triggers(db), triggers);
    // No row trigger wrote anything: one marker and one script.
    EXPECT_EQ(query_text(db, "SELECT COUNT(*), MIN(label) FROM undolog"), "2|Import");
    auto script = query_text(db, "SELECT sql FROM undolog WHERE sql IS NOT NULL");
    EXPECT_EQ(script.rfind("DELETE FROM balance_snapshots;", 0), 0u);
    EXPECT_NE(script.find("import_batch='ftwo''q'"), std::string::npos);
    file.exec("UPDATE undo_state SET active = 0");
    file.exec(script);
    EXPECT_EQ(without_snapshots(fx::dump_data(db)), without_snapshots(before));
    EXPECT_EQ(query_text(db, "SELECT COUNT(*) FROM balance_snapshots"), "0");
}

// A row written after the import, outside the journal, keeps the names it uses (and a kept category's
// parent); everything else the import created goes.
TEST(BulkCommit, UndoScriptKeepsTheNamesALaterRowUses) {
    TempDataFile file;
    sqlite3* db = file.conn().raw();
    file.exec("INSERT INTO accounts (id, name, type) VALUES (1, 'Main', 'checking')");
    fx::install_undo_journal(db);
    commit_ok(file, fx::stage_text(file.conn(), kSmallQif, 1), 0, 1, "fkeep");
    file.exec("UPDATE undo_state SET active = 0");
    file.exec("INSERT INTO transactions (id, account_id, date, amount, payee_id) "
              "VALUES (900, 1, '2024-03-01', -700, (SELECT id FROM payees WHERE name = 'Shop'));"
              "INSERT INTO splits (txn_id, category_id, amount) VALUES (900, (SELECT id FROM categories WHERE name = "
              "'Groceries'), -700);"
              "INSERT INTO txn_tags (txn_id, tag_id) SELECT 900, id FROM tags WHERE name = 'Trip'");
    file.exec(query_text(db, "SELECT sql FROM undolog WHERE sql IS NOT NULL"));
    EXPECT_EQ(query_text(db, "SELECT name FROM accounts"), "Main");
    EXPECT_EQ(query_text(db, "SELECT name FROM payees"), "Shop");
    EXPECT_EQ(query_text(db, "SELECT name FROM categories ORDER BY id"), "Food\nGroceries");
    EXPECT_EQ(query_text(db, "SELECT name FROM tags"), "Trip");
    EXPECT_EQ(query_text(db, "SELECT COUNT(*), SUM(amount) FROM transactions"), "1|-700");
    EXPECT_EQ(fx::balance_mismatch(db), "");
}

TEST(BulkCommit, FailureHalfWayLeavesFileAndConnectionAsBefore) {
    for (size_t shards : {0, 2}) {
        TempDataFile file;
        wal(file);
        sqlite3* db = file.conn().raw();
        commit_ok(file, fx::stage_text(file.conn(), kSmallQif, 1), 0, 1, "fone");
        fx::install_undo_journal(db);
        file.exec("PRAGMA cache_size = -3000");
        // The tag links go in after every row: a refusal there fails the commit late.
        file.exec("CREATE TRIGGER boom BEFORE INSERT ON txn_tags BEGIN SELECT RAISE(ABORT, 'boom'); END");
        const auto data = fx::dump_data(db), schema = fx::dump_schema(db),
                   temps = fx::temp_triggers(db);
        const auto databases = query_text(db, "SELECT name FROM pragma_database_list");
        auto staged = fx::stage_text(file.conn(), fx::generate_qif({.seed = 5, .transactions = 22000}), 2);
        auto outcome = commit_import(file.conn(), staged, fx::commit_options("fbad", kToday, shards, 2), {});
        ASSERT_FALSE(outcome.result.ok());
        EXPECT_EQ(outcome.result.error(), "boom");
        EXPECT_FALSE(outcome.committed);
        EXPECT_EQ(fx::dump_data(db), data);
        EXPECT_EQ(fx::dump_schema(db), schema);
        EXPECT_EQ(fx::temp_triggers(db), temps);
        EXPECT_EQ(query_text(db, "SELECT name FROM pragma_database_list"), databases);
        EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(query_text(db, "PRAGMA foreign_keys"), "1");
        EXPECT_EQ(query_text(db, "PRAGMA cache_size"), "-3000");
        EXPECT_EQ(sqlite3_get_autocommit(db), 1);
    }
}

TEST(BulkCommit, RefusesWhileAPageTransactionIsOpen) {
    TempDataFile file;
    auto staged = fx::stage_text(file.conn(), kSmallQif, 1);
    file.exec("BEGIN; INSERT INTO payees (name) VALUES ('page work')");
    auto outcome = commit_import(file.conn(), staged, fx::commit_options("f1", kToday, 0, 1), {});
    ASSERT_FALSE(outcome.result.ok());
    EXPECT_NE(outcome.result.error().find("transaction is open"), std::string::npos);
    // The page's transaction and its work are untouched.
    EXPECT_EQ(sqlite3_get_autocommit(file.conn().raw()), 0);
    file.exec("COMMIT");
    EXPECT_EQ(query_text(file.conn().raw(), "SELECT name FROM payees"), "page work");
}

TEST(BulkCommit, RefusesADateThatIsNoCalendarDate) {
    TempDataFile file;
    auto staged = fx::stage_text(file.conn(), kSmallQif, 1);
    for (const char* today : {"2024-02-30", "2023-02-29", "2024-13-01", "2024-00-10", "2024-1-01", "", "99999-01-01",
                              "2024-06-15x"}) {
        auto outcome = commit_import(file.conn(), staged, fx::commit_options("f1", today, 0, 1), {});
        ASSERT_FALSE(outcome.result.ok()) << today;
        EXPECT_NE(outcome.result.error().find("Invalid import date"), std::string::npos);
    }
    EXPECT_EQ(query_text(file.conn().raw(), "SELECT COUNT(*) FROM accounts"), "0");
}

TEST(BulkCommit, BulkDecision) {
    struct Case {
        size_t existing, rows;
        bool bulk;
    };
    for (auto c : {Case{0, 5000, false}, Case{0, 5001, true}, Case{5001, 5001, false}, Case{5000, 5001, true}}) {
        TempDataFile file;
        wal(file);
        if (c.existing) commit_ok(file, fx::stage_text(file.conn(), simple_qif(c.existing, "Old"), 1), 0, 1, "f0");
        auto staged = fx::stage_text(file.conn(), simple_qif(c.rows), 2);
        for (auto& r : staged.rows) r.include = true;
        auto summary = commit_ok(file, staged, 2, 2);
        EXPECT_EQ(summary.rebuilt_indexes, c.bulk) << c.existing << " " << c.rows;
        EXPECT_EQ(summary.journal, c.bulk ? "delete" : "wal");
        EXPECT_EQ(summary.transactions, c.rows);
        EXPECT_EQ(query_text(file.conn().raw(), "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(fx::balance_mismatch(file.conn().raw()), "");
    }
}

TEST(BulkCommit, BothSidesOfATransferIncludedAreWrittenOnce) {
    const char* qif =
        "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD03/01/2024\nT-40.00\nL[Savings]\nC*\n^\n"
        "!Account\nNSavings\nTBank\n^\n!Type:Bank\nD03/01/2024\nT40.00\nL[Checking]\nCX\n^\n";
    TempDataFile file;
    auto staged = fx::stage_text(file.conn(), qif, 1);
    ASSERT_EQ(staged.rows.size(), 2u);
    EXPECT_EQ(staged.rows[1].status, fast_import::RowStatus::Counterpart);
    staged.rows[1].include = true;
    auto summary = commit_ok(file, staged);
    EXPECT_EQ(summary.transactions, 1u);
    EXPECT_EQ(summary.counterparts, 1u);
    EXPECT_EQ(summary.skipped, 1u);
    // The other side keeps its own cleared state.
    EXPECT_EQ(query_text(file.conn().raw(), "SELECT account_id, amount, status FROM transactions ORDER BY id"),
              "1|-4000|c\n2|4000|R");
}

TEST(BulkCommit, TheRowsToWriteAreTheSameWhateverTheThreadsPickingThem) {
    TempDataFile file;
    auto staged = fx::stage_text(file.conn(), fx::generate_qif({.seed = 7, .transactions = 70000}), 2);
    size_t counterparts = 0;
    for (size_t i = 0; i < staged.rows.size(); ++i) {
        // Some carrying rows left out, so some counterparts are written instead.
        staged.rows[i].include = i % 7 != 3;
        counterparts += staged.rows[i].status == fast_import::RowStatus::Counterpart;
    }
    ASSERT_GT(counterparts, 0u);
    const auto one = included_rows(staged, 1);
    EXPECT_LT(one.size(), staged.rows.size());
    for (unsigned workers : {2u, 5u, 8u}) EXPECT_EQ(included_rows(staged, workers), one) << workers;
}

TEST(BulkCommit, EachSplitTransferKeepsItsOtherSidesClearedState) {
    const char* qif =
        "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD03/01/2024\nT-60.00\n"
        "S[Savings]\n$-40.00\nS[Visa]\n$-20.00\n^\n"
        "!Account\nNSavings\nTBank\n^\n!Type:Bank\nD03/01/2024\nT40.00\nL[Checking]\nC*\n^\n"
        "!Account\nNVisa\nTCCard\n^\n!Type:CCard\nD03/01/2024\nT20.00\nL[Checking]\nCX\n^\n";
    TempDataFile file;
    auto staged = fx::stage_text(file.conn(), qif, 1);
    ASSERT_EQ(staged.rows.size(), 3u);
    auto summary = commit_ok(file, staged);
    EXPECT_EQ(summary.transactions, 1u);
    EXPECT_EQ(summary.counterparts, 2u);
    EXPECT_EQ(query_text(file.conn().raw(), "SELECT a.name, t.amount, t.status FROM transactions t JOIN accounts a ON "
                                        "a.id = t.account_id WHERE t.id > 1 ORDER BY t.id"),
              "Savings|4000|c\nVisa|2000|R");
}

TEST(BulkCommit, AStagedAccountThatNoLongerExistsIsRefused) {
    TempDataFile file;
    int64_t id = file.add_account("Checking");
    auto staged = fx::stage_text(file.conn(), kSmallQif, 1);
    ASSERT_EQ(staged.accounts[0].existing_id, id);
    file.exec("DELETE FROM accounts");
    auto outcome = commit_import(file.conn(), staged, fx::commit_options("f1", kToday, 0, 1), {});
    ASSERT_FALSE(outcome.result.ok());
    EXPECT_NE(outcome.result.error().find("no longer in the data file"), std::string::npos);
    EXPECT_EQ(query_text(file.conn().raw(), "SELECT COUNT(*) FROM transactions"), "0");
}

TEST(BulkCommit, SnapshotsContinueFromAPartialRowInItsOwnMonth) {
    TempDataFile file;
    commit_ok(file, fx::stage_text(file.conn(), kSmallQif, 1), 0, 1, "f1");
    // Checking's row dated after that day, then a later commit on a later day, touching only another account.
    file.exec("INSERT INTO transactions (account_id, date, amount) VALUES (1, '2024-06-25', -400)");
    auto outcome = commit_import(
        file.conn(), fx::stage_text(file.conn(), "!Account\nNCash\nTCash\n^\n!Type:Cash\nD06/20/2024\nT-5.00\n^\n", 1),
        fx::commit_options("f2", "2024-07-03", 0, 1), {});
    ASSERT_TRUE(outcome.result.ok()) << outcome.result.error();
    sqlite3* db = file.conn().raw();
    // Checking's partial row of June 15 is followed by June 30 and July 3.
    EXPECT_EQ(query_text(db, "SELECT asof FROM balance_snapshots WHERE account_id = 1 AND asof >= '2024-06-01' ORDER BY asof"),
              "2024-06-15\n2024-06-30\n2024-07-03");
    EXPECT_EQ(fx::snapshot_mismatch(db, "2024-01", "2024-07-03").find("missing"), std::string::npos);
}

TEST(BulkCommit, TempTriggerDefinitions) {
    struct Case {
        const char* stored;
        const char* run;
    };
    for (auto c : {Case{"CREATE TRIGGER undo_tags_i AFTER", "CREATE TEMP TRIGGER undo_tags_i AFTER"},
                   Case{"  create Trigger undo_x BEGIN", "CREATE TEMP TRIGGER undo_x BEGIN"},
                   Case{"CREATE TRIGGER ", "CREATE TRIGGER "}, Case{"CREATE VIEW v AS SELECT 1", "CREATE VIEW v AS SELECT 1"}})
        EXPECT_EQ(db::temp_trigger_sql(c.stored), c.run);
}

// The page stores the same script for its own imports: both suites read the cases.
TEST(BulkCommit, UndoScriptMatchesTheSharedCases) {
    const auto doc = brackwin::testing::read_case_table("import_undo_cases.json");
    ASSERT_FALSE(doc.at("cases").empty());
    for (const auto& c : doc.at("cases")) {
        const auto& above = c.at("above");
        const CreatedAbove created{above.at("tags").get<int64_t>(), above.at("payees").get<int64_t>(),
                                   above.at("categories").get<int64_t>(), above.at("securities").get<int64_t>(),
                                   above.at("accounts").get<int64_t>()};
        std::string expected;
        for (const auto& statement : c.at("script")) expected += (expected.empty() ? "" : ";") + statement.get<std::string>();
        const auto batch = c.at("batch").get<std::string>();
        EXPECT_EQ(commit_undo_script(batch, c.at("base").get<int64_t>(), created), expected) << batch;
    }
}

// Only a script this program writes runs as an import's undo: each shared case reads back to its
// values, and the same text with anything added, dropped or changed is refused.
TEST(BulkCommit, ImportUndoReadsBackOnlyItsOwnText) {
    const auto doc = brackwin::testing::read_case_table("import_undo_cases.json");
    for (const auto& c : doc.at("cases")) {
        const auto batch = c.at("batch").get<std::string>();
        const auto& above = c.at("above");
        const CreatedAbove created{above.at("tags").get<int64_t>(), above.at("payees").get<int64_t>(),
                                   above.at("categories").get<int64_t>(), above.at("securities").get<int64_t>(),
                                   above.at("accounts").get<int64_t>()};
        const int64_t base = std::max<int64_t>(c.at("base").get<int64_t>(), 0);
        const std::string script = commit_undo_script(batch, base, created);
        auto read = read_import_undo(script);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->batch, batch);
        EXPECT_EQ(read->base, base);
        ASSERT_TRUE(read->above);
        EXPECT_EQ(commit_undo_script(read->batch, read->base, *read->above), script);
        auto rows_only = read_import_undo(batch_undo_sql(batch, base));
        ASSERT_TRUE(rows_only) << rows_only.error();
        EXPECT_FALSE(rows_only->above);

        const std::string rows = batch_undo_sql(batch, base);
        for (const std::string& foreign : std::vector<std::string>
             {script + ";DELETE FROM budgets", script + ";", rows + ";DELETE FROM rules", script + " OR 1",
              std::string("DELETE FROM balance_snapshots;DELETE FROM budgets"), rows.substr(0, rows.find(" AND import_batch='") + 20),
              std::string("x") + script, script.substr(0, script.find("DELETE FROM payees")) + "DELETE FROM budgets WHERE id > 0"})
            EXPECT_FALSE(read_import_undo(foreign)) << foreign;
    }
}

}  // namespace

