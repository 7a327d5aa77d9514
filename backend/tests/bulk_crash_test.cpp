// The bulk commit killed with SIGKILL at random moments, 20 times, on copies
// of one data file: every time the file must pass integrity_check and hold
// either none or all of the import, with balances that match its rows. The
// kill moments come from a fixed seed, printed so a failure can be replayed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <string>

#include "bulk/commit_import.hpp"
#include "commit_fixture.hpp"
#include "qif_generator.hpp"
#include "temp_data_file.hpp"

namespace {

using namespace brackwin;
namespace fx = brackwin::testing;

constexpr uint64_t kSeed = 20261214;
constexpr int kRuns = 20;

std::string one(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    std::string out;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
        out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return out;
}

std::unique_ptr<db::Connection> open_like_the_program(const std::string& path) {
    auto conn = db::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!conn) return nullptr;
    sqlite3_exec((*conn)->raw(), "PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 5000; PRAGMA journal_mode = WAL;",
                 nullptr, nullptr, nullptr);
    return std::move(*conn);
}

// Runs the commit in a child process; answers its wait status, or kills it
// `kill_after` into its run when that is given. The child's temporary folder is
// `tmpdir`: a kill between a shard file's making and its removal leaves the empty
// file behind, as it would for the user, but not in the machine's, run after run.
int run_commit(const std::string& path, const std::string& tmpdir, const fast_import::StagedImport& staged,
               std::optional<std::chrono::microseconds> kill_after) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("TMPDIR", tmpdir.c_str(), 1);
        auto conn = open_like_the_program(path);
        if (!conn) ::_exit(3);
        fx::install_undo_journal(conn->raw());
        auto outcome = bulk::commit_import(*conn, staged, fx::commit_options("fcrash", "2024-12-31", 2, 2), {});
        ::_exit(outcome.result.ok() ? 0 : 4);
    }
    if (kill_after) {
        std::this_thread::sleep_for(*kill_after);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(BulkCrash, KilledAtRandomMomentsLeavesNoneOrAllOfTheImport) {
    std::cout << "crash test seed " << kSeed << std::endl;
    RecordProperty("seed", std::to_string(kSeed));
    fx::TempDataFile base;
    base.exec("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON");
    {
        auto first = fx::stage_text(base.conn(), fx::generate_qif({.seed = 1, .transactions = 3000}), 2);
        auto outcome = bulk::commit_import(base.conn(), first, fx::commit_options("fbase", "2024-12-31", 0, 2), {});
        ASSERT_TRUE(outcome.result.ok()) << outcome.result.error();
    }
    const std::string before_count = one(base.conn().raw(), "SELECT COUNT(*) FROM transactions");
    const std::string before_payees = one(base.conn().raw(), "SELECT COUNT(*) FROM payees");
    auto staged = fx::stage_text(base.conn(), fx::generate_qif({.seed = 2, .transactions = 60000}), 2);
    for (auto& row : staged.rows) row.include = true;
    base.exec("PRAGMA wal_checkpoint(TRUNCATE)");

    const std::string copy = base.path() + ".crash";
    const std::string tmpdir = base.path() + ".tmp";
    std::filesystem::create_directory(tmpdir);
    const std::unique_ptr<const std::string, void (*)(const std::string*)> tmpdir_removed(
        &tmpdir, [](const std::string* dir) { std::filesystem::remove_all(*dir); });
    auto fresh_copy = [&] {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(copy + suffix);
        std::filesystem::copy_file(base.path(), copy);
    };

    // One whole run gives the window the kills are spread over (a tenth more,
    // so some land after the commit, in the restore steps), and the
    // counts a complete import leaves.
    fresh_copy();
    auto start = std::chrono::steady_clock::now();
    int status = run_commit(copy, tmpdir, staged, std::nullopt);
    auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string after_count, after_payees;
    {
        auto conn = open_like_the_program(copy);
        after_count = one(conn->raw(), "SELECT COUNT(*) FROM transactions");
        after_payees = one(conn->raw(), "SELECT COUNT(*) FROM payees");
    }
    ASSERT_NE(after_count, before_count);

    std::mt19937_64 rng(kSeed);
    int none = 0, all = 0;
    for (int run = 0; run < kRuns; ++run) {
        fresh_copy();
        // Odd runs aim at the last quarter of the run and a little past it, where
        // COMMIT, the snapshot rebuild and the restore steps happen.
        const auto span = static_cast<uint64_t>(whole.count());
        const uint64_t from = run % 2 ? span * 3 / 4 : 0;
        const uint64_t width = run % 2 ? span * 7 / 20 : span * 11 / 10;
        auto delay = std::chrono::microseconds(static_cast<int64_t>(from + rng() % (width + 1)));
        run_commit(copy, tmpdir, staged, delay);
        auto conn = open_like_the_program(copy);
        ASSERT_TRUE(conn) << "run " << run;
        sqlite3* db = conn->raw();
        SCOPED_TRACE("run " + std::to_string(run) + ", killed after " + std::to_string(delay.count()) + " us");
        EXPECT_EQ(one(db, "PRAGMA integrity_check"), "ok");
        const auto count = one(db, "SELECT COUNT(*) FROM transactions");
        const auto payees = one(db, "SELECT COUNT(*) FROM payees");
        if (count == before_count) {
            EXPECT_EQ(payees, before_payees);
            ++none;
        } else {
            EXPECT_EQ(count, after_count);
            EXPECT_EQ(payees, after_payees);
            ++all;
        }
        EXPECT_EQ(fx::balance_mismatch(db), "");
        EXPECT_EQ(one(db, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'accounts_balance_%'"), "8");
    }
    std::cout << "none " << none << ", all " << all << std::endl;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(copy + suffix);
}

}  // namespace
