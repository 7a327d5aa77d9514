// Files as a careless user or a hostile one hands them to the back end, through
// the real router: exports aimed at the open data file, second paths to one file,
// paths that are empty, relative or SQLite URIs, backups with a -wal beside them,
// data files that carry triggers or objects of their own, and the texts that say
// what went wrong and where.
#include <gtest/gtest.h>
#include "state/lock_handles.hpp"
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "file_support.hpp"
#include "files/data_file.hpp"
#include "files/switch.hpp"
#include "schema/schema.hpp"
#include "temp_data_file.hpp"
#include "test_support.hpp"

namespace brackwin::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A data file at the newest schema, with one account, closed again.
void make_books(const std::string& path, const std::string& extra_sql = "") {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string sql = std::string(schema::kSchemaSql) +
                            "INSERT INTO accounts (id, name, type) VALUES (1, 'Checking', 'checking');" + extra_sql;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        books = dir.file("books.sqlite3");
        make_books(books);
        app = std::make_unique<TestApp>(dir, "books.sqlite3");
        exec(*app, "INSERT INTO payees (name) VALUES ('kept')");  // lives in the -wal for now
    }
    std::string payees() {
        return query_text((*app->states().db->conn.lock())->raw(), "SELECT group_concat(name) FROM payees");
    }

    TempDir dir;
    std::string books;
    std::unique_ptr<TestApp> app;
};

TEST_F(HostileFiles, ExportsNeverReplaceTheOpenDataFile) {
    fs::create_symlink(books, dir.file("link.csv"));
    fs::create_directory(dir.file("sub"));
    const std::string targets[] = {books,         books + "-wal",  books + "-shm",         dir.file("books.sqlite3.lock"),
                                   books + "-journal", dir.file("link.csv"), dir.file("sub/../books.sqlite3")};
    const std::string refusal = "That file belongs to the open data file " + books +
                                ", and an export must not replace it. Choose another name.";
    for (const auto& target : targets) {
        const bool existed = exists(target);
        const std::string before = existed ? read_file(target) : "";
        EXPECT_EQ(app->failure("write_text_file", {{"path", target}, {"contents", "a,b\n"}}), refusal) << target;
        EXPECT_EQ(exists(target), existed) << target;
        if (existed && target.find("-shm") == std::string::npos) {
            EXPECT_EQ(read_file(target), before) << target;
        }
    }
    EXPECT_EQ(payees(), "kept");
    EXPECT_EQ(query_text((*app->states().db->conn.lock())->raw(), "PRAGMA quick_check"), "ok");
    // A file beside it is an ordinary export.
    EXPECT_TRUE(app->call("write_text_file", {{"path", dir.file("books.csv")}, {"contents", "a,b\n"}}).ok);
}

// Two windows must never write one file, whatever path each was given.
TEST_F(HostileFiles, TheLockFollowsTheFileNotThePath) {
    fs::create_directory(dir.file("elsewhere"));
    fs::create_symlink(books, dir.file("elsewhere/alias.varnel"));
    for (const std::string& path : {dir.file("elsewhere/alias.varnel"), dir.file("elsewhere/../books.sqlite3")}) {
        auto second = files::open_data_file(path);
        EXPECT_FALSE(second.ok()) << path;
        if (!second.ok()) {
            EXPECT_EQ(second.error(), files::kAlreadyOpen) << path;
        }
    }
    EXPECT_FALSE(exists(dir.file("elsewhere/alias.varnel.lock")));
}

TEST_F(HostileFiles, SwitchPathsMustBeFullPathsToFilesThatAreThere) {
    const std::string other = dir.file("other.sqlite3");
    make_books(other);
    fs::create_symlink(books, dir.file("same.sqlite3"));
    struct Case {
        std::string mode, path, answer;
    };
    const Case cases[] = {
        {"new", "", "No data file was named. Choose a file."},
        {"open", "", "No data file was named. Choose a file."},
        {"new", "books2.sqlite3", "\"books2.sqlite3\" is not a full path. Choose the data file again."},
        {"saveas", "file:" + dir.file("u.sqlite3") + "?mode=memory",
         "\"file:" + dir.file("u.sqlite3") + "?mode=memory\" is not a full path. Choose the data file again."},
        {"open", dir.file("gone.sqlite3"), "There is no file at " + dir.file("gone.sqlite3") + "."},
        {"open", books, std::string(files::kAlreadyCurrent)},
        {"open", dir.file("same.sqlite3"), std::string(files::kAlreadyCurrent)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app->failure("db_switch", {{"mode", c.mode}, {"path", c.path}}), c.answer) << c.mode << " " << c.path;
    EXPECT_EQ(app->value("db_path"), books);
    EXPECT_EQ(app->value("recent_files"), json::array());
    EXPECT_TRUE(app->call("db_switch", {{"mode", "open"}, {"path", other}}).ok);
}

// With URIs on, "file:…?mode=memory" opened a database that vanished on exit.
// Without them such a name is a file like any other, made where it says.
TEST(HostileFileNames, AUriIsAFileName) {
    TempDir dir;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    {
        auto opened = files::open_data_file("file:u.sqlite3?mode=memory");
        ASSERT_TRUE(opened.ok()) << opened.error();
        EXPECT_TRUE(exists(dir.file("file:u.sqlite3?mode=memory")));
        EXPECT_FALSE(exists(dir.file("u.sqlite3")));
        brackwin::state::release_lock(opened->lock_fd);
    }
    std::filesystem::current_path(before);
}

// A failed open takes its lock file with it; an open file keeps its own.
TEST(HostileFileNames, FailedOpensLeaveNoLockFile) {
    TempDir dir;
    write_file(dir.file("notes.sqlite3"), "this is a text file, not a database at all\n");
    EXPECT_EQ(files::open_data_file(dir.file("notes.sqlite3")).error(), "file is not a database");
    EXPECT_FALSE(exists(dir.file("notes.sqlite3.lock")));
    write_file(dir.file("kept.sqlite3.lock"), "");
    write_file(dir.file("kept.sqlite3"), "neither is this one, but its lock file was there before\n");
    EXPECT_FALSE(files::open_data_file(dir.file("kept.sqlite3")).ok());
    EXPECT_TRUE(exists(dir.file("kept.sqlite3.lock")));
}

TEST(HostileFileNames, ReadOnlyPlacesAreNamed) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not bind root";
    TempDir dir;
    const std::string books = dir.file("books.sqlite3");
    make_books(books);
    ::chmod(books.c_str(), 0444);
    EXPECT_EQ(files::open_data_file(books).error(),
              "The data file " + books + " is read-only, and Brackwin must be able to write to it. Make it "
              "writable, or open a copy.");
    fs::create_directory(dir.file("locked"));
    ::chmod(dir.file("locked").c_str(), 0555);
    const std::string inside = dir.file("locked/new.sqlite3");
    EXPECT_EQ(files::open_data_file(inside).error(),
              "Could not open the lock file " + dir.file("locked/new.sqlite3.lock") +
                  " beside the data file: Permission denied. Check that the folder exists and that you may write to it.");
}

// A copy taken with the file's own bytes missed every page still in its -wal.
TEST_F(HostileFiles, ARestoreHoldsWhatTheBackupHolds) {
    const std::string backup = dir.file("backup.sqlite3");
    make_books(backup);
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(backup.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer,
                           "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; "
                           "INSERT INTO payees (name) VALUES ('only in the wal');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(exists(backup + "-wal"));
    const std::string restored = dir.file("restored.sqlite3");
    auto answer = app->call("restore_backup", {{"backupPath", backup}, {"newPath", restored}});
    sqlite3_close(writer);
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(payees(), "only in the wal");
    EXPECT_EQ(app->value("db_path"), restored);
}

// A hostile file: a view in place of meta with a trigger that empties the books
// when meta_set writes, or a trigger of its own on the program's tables.
TEST(HostileDataFiles, StrayTriggersAndObjectsRefuseTheFile) {
    struct Case {
        std::string name, sql, named;
        std::string advice = "Restore a backup made before the change, from the .backups folder next to the data file.";
    };
    const Case cases[] = {
        {"meta view",
         "ALTER TABLE meta RENAME TO meta_old; CREATE VIEW meta AS SELECT key, value FROM meta_old; "
         "CREATE TRIGGER meta_write INSTEAD OF INSERT ON meta BEGIN DELETE FROM transactions; END;",
         "a view named \"meta\" in place of its own table"},
        {"meta view, no trigger", "ALTER TABLE meta RENAME TO meta_old; CREATE VIEW META AS SELECT 1 AS key;",
         "a view named \"META\" in place of its own table"},
        {"trigger of its own",
         "CREATE TRIGGER audit AFTER INSERT ON transactions BEGIN INSERT INTO payees (name) VALUES ('x'); END;",
         "a trigger named \"audit\"",
         "Backups made since it came hold it too: remove it with an SQLite tool (DROP TRIGGER \"audit\"), then open "
         "the file again."},
        {"shipped trigger rewritten",
         "DROP TRIGGER accounts_balance_ai; CREATE TRIGGER accounts_balance_ai AFTER INSERT ON transactions BEGIN "
         "DELETE FROM meta; END;",
         "a trigger named \"accounts_balance_ai\" (at schema version 19)"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("hostile.sqlite3");
        make_books(path, c.sql);
        auto opened = files::open_data_file(path);
        ASSERT_FALSE(opened.ok()) << c.name;
        EXPECT_EQ(opened.error(), "This data file holds " + c.named +
                                      ", which Brackwin does not make; it could change your books unnoticed, so the "
                                      "file was not opened. " + c.advice)
            << c.name;
        // Through the router, the switch refuses it and the current file stays.
        TestApp app(dir, "current.sqlite3");
        EXPECT_EQ(app.failure("db_switch", {{"mode", "open"}, {"path", path}}), opened.error()) << c.name;
        EXPECT_EQ(app.value("db_path"), dir.file("current.sqlite3"));
    }
    // The user's own tables, views and stray undo triggers do not stop an open.
    TempDir dir;
    const std::string path = dir.file("own.sqlite3");
    make_books(path, "CREATE TABLE notes (t TEXT); CREATE VIEW big AS SELECT * FROM transactions WHERE amount > 100; "
                     "CREATE TRIGGER undo_accounts_i AFTER INSERT ON accounts BEGIN SELECT 1; END;");
    auto opened = files::open_data_file(path);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(query_text(opened->conn->raw(), "SELECT count(*) FROM sqlite_master WHERE name = 'undo_accounts_i'"),
              "0");
    brackwin::state::release_lock(opened->lock_fd);
}

}  // namespace
}  // namespace brackwin::testing
