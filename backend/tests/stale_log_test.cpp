// The log's mark while the program copies its log into the data file: a crash then leaves a file that needs
// its log, and a faithful copy of the folder made afterwards is told by what it keeps of the file.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>

#include "db/statements.hpp"
#include "files/data_file.hpp"
#include "files/stale_log.hpp"
#include "state/lock_handles.hpp"
#include "test_support.hpp"

namespace {

using brackwin::testing::TempDir;

int64_t count_rows(brackwin::db::Connection& conn) {
    auto n = brackwin::db::query_i64(conn.raw(), "SELECT count(*) FROM t");
    return n ? *n : -1;
}

// The books written, then the program's own checkpoint begun and the program killed: here nothing of the log
// copied in yet, or (`page_written`) the log copied in before the kill, which changed the file's time.
TEST(StaleLog, ACrashInTheProgramsCheckpointLeavesACopyItsLog) {
    struct Case {
        const char* name;
        bool page_written;
        bool aside;  // the copy's log set aside: its size and time are no evidence once a page is written
    };
    const Case cases[] = {
        {"nothing written yet", false, false},
        {"pages written", true, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::filesystem::create_directory(dir.file("books"));
        const std::string books = dir.file("books/books.sqlite3");
        {
            auto made = brackwin::files::open_data_file(books);
            ASSERT_TRUE(made.ok()) << made.error();
            ASSERT_TRUE(brackwin::db::conn_execute_batch(*made->conn, "CREATE TABLE t(x); PRAGMA user_version = 15;"));
            brackwin::state::release_lock(made->lock_fd);
        }
        auto opened = brackwin::files::open_data_file(books);
        ASSERT_TRUE(opened.ok()) << opened.error();
        ASSERT_TRUE(brackwin::db::conn_execute_batch(
            *opened->conn, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25) "
                           "INSERT INTO t SELECT i FROM n"));
        // The file last written a while ago, so a write of the checkpoint gives it another time.
        std::filesystem::last_write_time(books, std::filesystem::last_write_time(books) - std::chrono::seconds(5));
        brackwin::files::mark_log_writing_file(books);
        if (c.page_written) {
            ASSERT_EQ(sqlite3_wal_checkpoint_v2(opened->conn->raw(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr),
                      SQLITE_OK);
        }
        sqlite3_db_config(opened->conn->raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        opened->conn.reset();
        brackwin::state::release_lock(opened->lock_fd);
        ASSERT_TRUE(std::filesystem::exists(books + "-wal")) << c.name;
        ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && mkdir copy && cp -a books copy/").c_str()), 0);

        auto copy = brackwin::files::open_data_file(dir.file("copy/books/books.sqlite3"));
        ASSERT_TRUE(copy.ok()) << c.name << ": " << copy.error();
        EXPECT_EQ(count_rows(*copy->conn), 25) << c.name;
        EXPECT_EQ(copy->note_aside.empty(), !c.aside) << c.name << ": " << copy->note;
        copy->conn.reset();
        brackwin::state::release_lock(copy->lock_fd);
    }
}

}  // namespace
