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

// The program quits while another program is in the middle of a read, so its log stays beside the file with
// rows the file lacks; then the file is changed at its path while the program is closed. Its time alone set
// anew (a touch, a tool setting times) leaves the same bytes, and the log is theirs; another version of the
// same size copied over it in place never takes the log.
TEST(StaleLog, ALogLeftBesideAReaderGoesWithTheSameBytesOnly) {
    struct Case {
        const char* name;
        const char* change;  // shell, in the books' folder
        bool aside;
    };
    const Case cases[] = {
        {"the time set", "touch -m -d '2024-01-01 12:00' books.sqlite3", false},
        {"another version of the same size copied over in place", "cp other.sqlite3 books.sqlite3", true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string books = dir.file("books.sqlite3");
        {
            auto made = brackwin::files::open_data_file(books);
            ASSERT_TRUE(made.ok()) << made.error();
            ASSERT_TRUE(brackwin::db::conn_execute_batch(*made->conn, "CREATE TABLE t(x); PRAGMA user_version = 15;"));
            brackwin::state::release_lock(made->lock_fd);
        }
        // Another version of the books, as they were then with one row of its own: the same size.
        std::filesystem::copy_file(books, dir.file("other.sqlite3"));
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(dir.file("other.sqlite3").c_str(), &other), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(other, "INSERT INTO t VALUES (99)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
        ASSERT_EQ(std::filesystem::file_size(dir.file("other.sqlite3")), std::filesystem::file_size(books));
        auto opened = brackwin::files::open_data_file(books);
        ASSERT_TRUE(opened.ok()) << opened.error();
        ASSERT_TRUE(brackwin::db::conn_execute_batch(*opened->conn, "INSERT INTO t VALUES (1), (2)"));
        // As the reader's snapshot leaves it: the log not copied in.
        sqlite3_db_config(opened->conn->raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        opened->conn.reset();
        brackwin::state::release_lock(opened->lock_fd);
        brackwin::files::mark_log_left_whole(books);
        ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && " + c.change).c_str()), 0) << c.name;

        auto again = brackwin::files::open_data_file(books);
        ASSERT_TRUE(again.ok()) << c.name << ": " << again.error();
        EXPECT_EQ(count_rows(*again->conn), c.aside ? 1 : 2) << c.name;
        EXPECT_EQ(again->note_aside.empty(), !c.aside) << c.name << ": " << again->note;
        again->conn.reset();
        brackwin::state::release_lock(again->lock_fd);
    }
}

}  // namespace
