// Opening and locking data files.
#include <gtest/gtest.h>
#include "state/lock_handles.hpp"

#include <sys/file.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "db/statements.hpp"
#include "files/backups.hpp"
#include "files/backup_list.hpp"
#include "files/data_file.hpp"
#include "file_support.hpp"
#include "temp_data_file.hpp"
#include "test_support.hpp"

namespace {

using brackwin::files::open_data_file;
using brackwin::files::replace_extension;
using brackwin::testing::TempDir;

TEST(DataFile, LockFileNames) {
    struct Case {
        const char* path;
        const char* lock;
    } cases[] = {
        {"Finances.varnel", "Finances.lock"}, {"a.b.sqlite3", "a.b.lock"},     {"budget", "budget.lock"},
        {"/x/.hidden", "/x/.hidden.lock"},    {"/x.y/budget", "/x.y/budget.lock"}, {"dir/x.sqlite3", "dir/x.lock"},
    };
    for (const auto& c : cases) EXPECT_EQ(replace_extension(c.path, "lock"), c.lock) << c.path;
}

// A copy of the data file beside it, under any name people give one, is no owner of its backups: the open makes
// the day's copy in the file's own folder, marks the folder as the file's, and leaves the copy as it was.
TEST(DataFile, AnOpenBesideACopyMakesTheDaysCopy) {
    for (const char* copy : {"books.sqlite3.bak", "books.sqlite3.old", "books.sqlite3.orig", "books.sqlite3.2024-12-01",
                             "books (copy).sqlite3"}) {
        TempDir dir;
        const std::string books = dir.file("books.sqlite3");
        brackwin::testing::make_data_file(books, 15);
        std::filesystem::copy_file(books, dir.file(copy));
        const std::string bytes = brackwin::testing::read_file(dir.file(copy));
        auto opened = open_data_file(books);
        ASSERT_TRUE(opened.ok()) << copy << ": " << opened.error();
        brackwin::state::release_lock(opened->lock_fd);
        EXPECT_EQ(brackwin::testing::folder_names(books + ".backups"),
                  std::vector<std::string>{"varnel-" + brackwin::files::today_utc_date() + ".sqlite3"})
            << copy;
        auto mark = brackwin::files::read_owner_mark(books + ".backups");
        EXPECT_TRUE(mark && mark->real_path == std::filesystem::canonical(books).string()) << copy;
        EXPECT_TRUE(brackwin::testing::read_file(dir.file(copy)) == bytes) << copy;
        EXPECT_FALSE(brackwin::testing::exists(dir.file(copy) + ".backups")) << copy;
        // Nor does it list the file's copies as its own, even from the folder as an earlier version left it.
        std::filesystem::remove(books + ".backups/" + std::string(brackwin::files::kOwnerMarkName));
        auto listed = brackwin::files::list_backups(dir.file(copy), 1);
        ASSERT_TRUE(listed.ok()) << copy << ": " << listed.error();
        EXPECT_EQ(listed->size(), 0u) << copy;
    }
}

TEST(DataFile, OpenFailures) {
    TempDir dir;
    auto missing_folder = open_data_file(dir.file("nope/books.sqlite3"));
    EXPECT_EQ(missing_folder.error(), "Could not open the lock file " + dir.file("nope/books.sqlite3.lock") +
                                          " beside the data file: No such file or directory. Check that the folder "
                                          "exists and that you may write to it.");

    std::ofstream(dir.file("notes.sqlite3")) << "this is a text file, not a database at all\n";
    EXPECT_EQ(open_data_file(dir.file("notes.sqlite3")).error(), "file is not a database");

    auto first = open_data_file(dir.file("one.sqlite3"));
    ASSERT_TRUE(first.ok());
    // Same process, same file: the lock belongs to the open file description.
    EXPECT_EQ(open_data_file(dir.file("one.sqlite3")).error(), brackwin::files::kAlreadyOpen);
    // Another extension is another file, with a lock of its own.
    auto other = open_data_file(dir.file("one.varnel"));
    ASSERT_TRUE(other.ok()) << other.error();
    brackwin::state::release_lock(other->lock_fd);
    brackwin::state::release_lock(first->lock_fd);
}

TEST(DataFile, ConnectionSettingsAndStrayUndoTriggers) {
    TempDir dir;
    const std::string path = dir.file("books.sqlite3");
    {
        auto opened = open_data_file(path);
        ASSERT_TRUE(opened.ok());
        ASSERT_TRUE(brackwin::db::conn_execute_batch(*opened->conn,
                                                     "CREATE TABLE notes (id INTEGER PRIMARY KEY);"
                                                     "CREATE TRIGGER undo_accounts_i AFTER INSERT ON notes BEGIN SELECT 1; END;"
                                                     "CREATE TRIGGER UNDO_X AFTER INSERT ON notes BEGIN SELECT 1; END;"
                                                     "CREATE TRIGGER \"undo_q\"\"uote\" AFTER INSERT ON notes BEGIN SELECT 1; END;"
                                                     "CREATE TRIGGER undox AFTER INSERT ON notes BEGIN SELECT 1; END;")
                        .ok());
        brackwin::state::release_lock(opened->lock_fd);
    }
    // The undo triggers go; "undox" is no undo trigger (the underscore is literal),
    // and a trigger the program does not make refuses the file.
    auto refused = open_data_file(path);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "This data file holds a trigger named \"undox\", which Brackwin does not make; it could "
                               "change your books unnoticed, so the file was not opened. Backups made since it came "
                               "hold it too: remove it with an SQLite tool (DROP TRIGGER \"undox\"), then open the file "
                               "again.");
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        EXPECT_EQ(brackwin::testing::query_text(raw, "SELECT group_concat(name, ',') FROM sqlite_master WHERE type = 'trigger'"),
                  "undox");
        sqlite3_exec(raw, "DROP TRIGGER undox", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    auto opened = open_data_file(path);
    ASSERT_TRUE(opened.ok()) << opened.error();
    sqlite3* db = opened->conn->raw();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
    sqlite3_finalize(stmt);
    EXPECT_EQ(sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, nullptr), SQLITE_OK);
    int defensive = 0;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    EXPECT_EQ(defensive, 1);
    brackwin::state::release_lock(opened->lock_fd);
}

TEST(DataFile, DamagedFileFailsTheQuickCheck) {
    TempDir dir;
    const std::string path = dir.file("damaged.sqlite3");
    {
        auto opened = open_data_file(path);
        ASSERT_TRUE(opened.ok());
        ASSERT_TRUE(brackwin::db::conn_execute_batch(*opened->conn,
                                                     "PRAGMA journal_mode = DELETE;"
                                                     "CREATE TABLE t (a TEXT); CREATE INDEX t_a ON t(a);"
                                                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                                     "WHERE i < 2000) INSERT INTO t SELECT printf('row %08d', i) FROM n;")
                        .ok());
        brackwin::state::release_lock(opened->lock_fd);
    }
    {
        // Scribble over the last page, which belongs to the table or its index.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(-3000, std::ios::end);
        std::string junk(2000, '\x5A');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    auto opened = open_data_file(path);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().rfind("This data file failed SQLite quick_check (", 0), 0u) << opened.error();
    EXPECT_NE(opened.error().find("). Restore from the newest file in the .backups folder next to the data file."),
              std::string::npos);
    // One line of the check's finding, not SQLite's list of every damaged page.
    EXPECT_EQ(opened.error().find('\n'), std::string::npos) << opened.error();
    EXPECT_EQ(opened.error().find("*** in database"), std::string::npos) << opened.error();
    // Nothing stays open: the lock is free again.
    int fd = ::open((path + ".lock").c_str(), O_RDWR);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

}  // namespace
