// Ids at the top of SQLite's range, through the real router: a data file (or the
// page) may hold a transaction or split id up to 2^63-1. An import never numbers
// a row past it (refused whole, nothing written), and the undo of an import goes
// by the batch's own rows, so neither a row at the top nor a wide gap between
// ids makes it walk the range.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>

#include "bulk/undo_script.hpp"
#include "file_support.hpp"
#include "temp_data_file.hpp"
#include "test_support.hpp"

namespace brackwin::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr auto kBudget = std::chrono::seconds(2);
constexpr int64_t kTop = INT64_MAX;

std::string txn_at(int64_t id) {
    return "INSERT INTO transactions (id, account_id, date, amount) VALUES (" + std::to_string(id) +
           ", 1, '2024-02-01', 100)";
}

// `rows` register rows of the account Checking; `split_rows` of them in two split lines, and `transfers`
// of them to the account Savings.
std::string qif(int rows, int split_rows = 0, int transfers = 0) {
    std::string out = "!Account\nNChecking\nTBank\n^\n!Type:Bank\n";
    for (int i = 0; i < rows; ++i) {
        out += "D01/" + std::to_string(i % 28 + 1) + "/2024\nT-10.00\nPPayee " + std::to_string(i) + "\n";
        if (i < split_rows) out += "SFood\n$-4.00\nSHome\n$-6.00\n";
        else if (i < split_rows + transfers) out += "L[Savings]\n";
        else out += "LFood\n";
        out += "^\n";
    }
    return out;
}

// One data file at the newest schema with the account Checking (id 1), its statements held to a 2 s budget.
class Books {
public:
    Books() {
        ::setenv("VARNEL_SQL_TIMEOUT_MS", "2000", 1);
        app_ = std::make_unique<TestApp>(dir_);
        if (auto failed = migrate_to_newest(*app_); !failed.empty()) throw std::runtime_error(failed);
        raw_ = (*app_->states().db->conn.lock())->raw();
        run("INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking')");
    }
    ~Books() { ::unsetenv("VARNEL_SQL_TIMEOUT_MS"); }

    TestApp& app() { return *app_; }
    std::string file(const std::string& name) const { return dir_.file(name); }
    std::string scalar(const std::string& sql) { return query_text((*app_->states().db->conn.lock())->raw(), sql); }
    void run(const std::string& sql) {
        auto answer = app_->call("db_run", q(sql));
        if (!answer.ok) throw std::runtime_error(sql + ": " + answer.text);
    }

    // The command's answer and how long it took. One that would hold the connection for good is
    // interrupted, statement after statement, from 10 s on, so it ends in a failure instead of a hang.
    commands::Answer timed(const std::string& command, const json& args, Clock::duration& took) {
        std::atomic<bool> answered{false};
        std::thread watchdog([&] {
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (!answered) {
                if (Clock::now() > deadline) sqlite3_interrupt(raw_);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const auto start = Clock::now();
        auto answer = app_->call(command, args);
        took = Clock::now() - start;
        answered = true;
        watchdog.join();
        return answer;
    }

private:
    TempDir dir_;
    std::unique_ptr<TestApp> app_;
    sqlite3* raw_ = nullptr;
};

// Each undo is answered within the budget and a second, and takes away the batch's rows and nothing else.
TEST(HostileIds, UndoGoesByTheBatchsRowsNotByTheIdRange) {
    struct Case {
        std::string name, before, after;  // our rows before the import, the page's after it
        int rows;
    };
    const Case cases[] = {
        {"a row of the page's at the largest id", "", txn_at(kTop), 3},
        {"a row of the page's at 4,000,000,000", "", txn_at(4'000'000'000), 3},
        {"a row of the page's at 4,000,000,000,000", "", txn_at(4'000'000'000'000), 3},
        {"the import's own rows up to the largest id", txn_at(kTop - 10), "", 10},
        {"our rows all below zero", txn_at(-5), "", 3},
    };
    for (const auto& c : cases) {
        Books books;
        if (!c.before.empty()) books.run(c.before);
        const std::string base = books.scalar("SELECT COALESCE(MAX(id), 0) FROM transactions");
        const std::string path = books.file("a.qif");
        write_file(path, qif(c.rows));
        const json imported = books.app().value("import_qif_file", {{"path", path}});
        ASSERT_TRUE(imported.contains("commit")) << c.name << ": " << imported.dump();
        if (!c.after.empty()) books.run(c.after);
        const std::string kept = books.scalar("SELECT group_concat(id) FROM transactions WHERE import_batch IS NULL");

        Clock::duration took{};
        auto answer = books.timed(
            "undo_import", {{"sql", bulk::batch_undo_sql(imported["commit"]["batch"].get<std::string>(), std::stoll(base))}},
            took);
        EXPECT_EQ(answer.ok ? "" : answer.text, "") << c.name;
        EXPECT_LT(took, kBudget + std::chrono::seconds(1)) << c.name;
        EXPECT_EQ(books.scalar("SELECT group_concat(id) FROM transactions"), kept) << c.name;
    }
}

// An import whose rows would be numbered past the largest id is refused before anything is written: no
// row, split, name or account of it stays, and no id wrapped round to a negative one.
TEST(HostileIds, AnImportNeverNumbersPastTheLargestId) {
    const std::string room = " below the largest id a data file can hold; nothing was imported.";
    struct Case {
        std::string name, before, qif, failure;  // failure empty: imported
    };
    const Case cases[] = {
        {"ten rows above 2^63-8", txn_at(kTop - 7), qif(10),
         "The import needs 10 new transaction ids, but the data file's largest id leaves room for only 7" + room},
        {"split lines past the largest split id",
         txn_at(1) + "; INSERT INTO splits (id, txn_id, amount) VALUES (" + std::to_string(kTop - 1) + ", 1, 100)",
         qif(3, 3), "The import needs 6 new split ids, but the data file's largest id leaves room for only 1" + room},
        {"a transfer's other side past the largest id", txn_at(kTop - 10), qif(10, 0, 1),
         "The import needs 11 new transaction ids, but the data file's largest id leaves room for only 10" + room},
        {"ten rows up to the largest id", txn_at(kTop - 10), qif(10), ""},
    };
    for (const auto& c : cases) {
        Books books;
        exec(books.app(), c.before);
        const std::string before = books.scalar(
            "SELECT (SELECT group_concat(id) FROM transactions) || '/' || (SELECT COUNT(*) FROM splits) || '/' || "
            "(SELECT COUNT(*) FROM payees) || '/' || (SELECT COUNT(*) FROM accounts)");
        const std::string path = books.file("a.qif");
        write_file(path, c.qif);
        auto answer = books.app().call("import_qif_file", {{"path", path}});
        EXPECT_EQ(answer.ok ? "" : answer.text, c.failure) << c.name;
        EXPECT_EQ(books.scalar("SELECT COUNT(*) FROM transactions WHERE id < 1"), "0") << c.name;
        EXPECT_EQ(books.scalar("SELECT COUNT(*) FROM splits WHERE id < 1"), "0") << c.name;
        if (!c.failure.empty()) {
            EXPECT_EQ(books.scalar("SELECT (SELECT group_concat(id) FROM transactions) || '/' || (SELECT COUNT(*) FROM "
                                   "splits) || '/' || (SELECT COUNT(*) FROM payees) || '/' || (SELECT COUNT(*) FROM "
                                   "accounts)"),
                      before)
                << c.name;
        } else {
            EXPECT_EQ(books.scalar("SELECT MAX(id) FROM transactions"), std::to_string(kTop)) << c.name;
        }
    }
}

// A name table whose ids reach the top leaves SQLite to place a new row at any free id, below those the
// undo takes as the import's own: an import that would add a name there is refused, nothing written.
TEST(HostileIds, AnImportAddsNoNameBelowTheLargestId) {
    const std::string none = "the largest id a data file can hold, so an import cannot add ";
    struct Case {
        std::string name, before, failure;  // failure empty: imported
    };
    const Case cases[] = {
        {"an account at the largest id", "INSERT INTO accounts (id, name, type) VALUES (" + std::to_string(kTop) +
                                             ", 'Top', 'checking')",
         "The data file's largest account id is " + none + "the account Savings; nothing was imported."},
        {"a payee at the largest id", "INSERT INTO payees (id, name) VALUES (" + std::to_string(kTop) + ", 'Top')",
         "The data file's largest payee id is " + none + "the payee Payee 0; nothing was imported."},
        {"a category at the largest id",
         "INSERT INTO categories (id, name) VALUES (" + std::to_string(kTop) + ", 'Top')",
         "The data file's largest category id is " + none + "the category Food; nothing was imported."},
        {"names just below the largest id",
         "INSERT INTO payees (id, name) VALUES (" + std::to_string(kTop - 3) + ", 'Top')", ""},
    };
    for (const auto& c : cases) {
        Books books;
        books.run(c.before);
        const std::string names = "SELECT (SELECT group_concat(id) FROM accounts) || '/' || (SELECT "
                                  "COALESCE(group_concat(id), '') FROM payees) || '/' || (SELECT COUNT(*) FROM categories)";
        const std::string before = books.scalar(names);
        const std::string path = books.file("a.qif");
        write_file(path, qif(3, 0, 1));
        auto answer = books.app().call("import_qif_file", {{"path", path}});
        EXPECT_EQ(answer.ok ? "" : answer.text, c.failure) << c.name;
        if (!c.failure.empty()) {
            EXPECT_EQ(books.scalar(names), before) << c.name;
            EXPECT_EQ(books.scalar("SELECT COUNT(*) FROM transactions"), "0") << c.name;
        } else {
            EXPECT_EQ(books.scalar("SELECT COUNT(*) FROM payees WHERE id <= " + std::to_string(kTop - 3)), "1")
                << c.name;
        }
    }
}

}  // namespace
}  // namespace brackwin::testing
