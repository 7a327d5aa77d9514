// Making backups: names by UTC date and stamp, the name tests, pruning to the
// kept counts, one copy per date or stamp, the commands and the open-time copy.
#include <gtest/gtest.h>
#include "state/lock_handles.hpp"
#include <unistd.h>

#include <filesystem>

#include "db/connection.hpp"
#include "files/backups.hpp"
#include "db/statements.hpp"
#include "files/data_file.hpp"
#include "file_support.hpp"

namespace brackwin::testing {
namespace {

using Names = std::vector<std::string>;

std::unique_ptr<db::Connection> open_conn(const std::string& path) {
    auto conn = db::Connection::open(path, SQLITE_OPEN_READWRITE);
    if (!conn) throw std::runtime_error(conn.error());
    return std::move(*conn);
}

TEST(BackupNames, UtcDatesAndStamps) {
    struct Case {
        int64_t seconds;
        const char* date;
        const char* stamp;
    };
    const Case cases[] = {
        {0, "1970-01-01", "1970-01-01-000000"},
        {-1, "1970-01-01", "1970-01-01-000000"},
        {951868799, "2000-02-29", "2000-02-29-235959"},
        {946598400, "1999-12-31", "1999-12-31-000000"},
        {1797226324, "2026-12-14", "2026-12-14-053204"},
        {13574692800, "2400-03-01", "2400-03-01-120000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files::utc_date(c.seconds), c.date) << c.seconds;
        EXPECT_EQ(files::utc_stamp(c.seconds), c.stamp) << c.seconds;
    }
}

TEST(BackupNames, DailyAndPreImportTests) {
    struct Case {
        std::string name;
        bool daily, pre_import;
    };
    const Case cases[] = {
        {"varnel-2026-12-14.sqlite3", true, false},
        {"varnel-abcdefghij.sqlite3", true, false},
        {"varnel-2026-12-1.sqlite3", false, false},
        {"varnel-2026-12-14.varnel", false, false},
        {"Varnel-2026-12-14.sqlite3", false, false},
        {"varnel-2026-12-14-053204-before-import.sqlite3", false, true},
        {"varnel-before-import.sqlite3", false, true},
        {"varnel-x-before-import.sqlite3", false, true},
        {"varnel-2026-12-14-before-import.varnel", false, false},
        {"other-2026-12-14.sqlite3", false, false},
        {"varnel-2026-12-\xff.sqlite3", false, false},  // U+FFFD makes it 27 bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files::is_daily_backup_name(c.name), c.daily) << c.name;
        EXPECT_EQ(files::is_pre_import_backup_name(c.name), c.pre_import) << c.name;
    }
}

TEST(BackupNames, FolderBesideTheDataFile) {
    EXPECT_EQ(files::backups_folder("/h/Finances.varnel"), "/h/Finances.varnel.backups");
    EXPECT_EQ(files::backups_folder("/h/budget"), "/h/budget.backups");
    EXPECT_EQ(files::backups_folder("/h/a.b.sqlite3"), "/h/a.b.sqlite3.backups");
    // Where earlier versions kept them, still listed.
    EXPECT_EQ(files::earlier_backups_folder("/h/Finances.varnel"), "/h/Finances.backups");
    EXPECT_EQ(files::earlier_backups_folder("/h/a.b.sqlite3"), "/h/a.b.backups");
}

class Backups : public ::testing::Test {
protected:
    void SetUp() override {
        data = dir.file("books.sqlite3");
        make_data_file(data, 15);
        folder = dir.file("books.sqlite3.backups");
        conn = open_conn(data);
    }

    TempDir dir;
    std::string data, folder;
    std::unique_ptr<db::Connection> conn;
};

TEST_F(Backups, DailyCopyIsACompleteDatabaseNamedByDate) {
    ASSERT_TRUE(files::make_daily_backup(*conn, folder, "2026-12-14"));
    EXPECT_EQ(folder_names(folder), Names{"varnel-2026-12-14.sqlite3"});
    auto copy = open_conn(folder + "/varnel-2026-12-14.sqlite3");
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(copy->raw(), "SELECT count(*) FROM t", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 3);
    sqlite3_finalize(stmt);
}

TEST_F(Backups, ASecondCopyOnTheSameDateIsNotMade) {
    ASSERT_TRUE(files::make_daily_backup(*conn, folder, "2026-12-14"));
    const std::string first = read_file(folder + "/varnel-2026-12-14.sqlite3");
    ASSERT_TRUE(db::conn_execute_batch(*conn, "INSERT INTO t(note) VALUES ('later')"));
    ASSERT_TRUE(files::make_daily_backup(*conn, folder, "2026-12-14"));
    EXPECT_EQ(folder_names(folder), Names{"varnel-2026-12-14.sqlite3"});
    EXPECT_TRUE(read_file(folder + "/varnel-2026-12-14.sqlite3") == first);
}

// Old copies stand in as small files: pruning looks at names only.
void add_daily_names(const std::string& folder, int first_day, int last_day, Names& added) {
    std::filesystem::create_directories(folder);
    for (int day = first_day; day <= last_day; ++day) {
        char name[32];
        std::snprintf(name, sizeof name, "varnel-2026-01-%02d.sqlite3", day);
        write_file(folder + "/" + name, "old copy");
        added.push_back(name);
    }
}

TEST_F(Backups, FifteenDailyCopiesBecomeFourteen) {
    Names daily;
    add_daily_names(folder, 1, 15, daily);
    write_file(folder + "/varnel-2026-01-01-000000-before-import.sqlite3", "another kind");
    write_file(folder + "/notes.txt", "not a copy");

    ASSERT_TRUE(files::make_daily_backup(*conn, folder, "2026-01-16"));

    Names expected(daily.begin() + 2, daily.end());
    expected.push_back("varnel-2026-01-16.sqlite3");
    expected.insert(expected.begin(), "varnel-2026-01-01-000000-before-import.sqlite3");
    expected.insert(expected.begin(), "notes.txt");
    EXPECT_EQ(folder_names(folder), expected);
}

// A name counts only when it dates a copy to a real day not after the copy being
// made: the others are not the program's copies, so they are neither pruned
// nor allowed to push real copies out.
TEST_F(Backups, OnlyNamesOfRealPastDaysArePruned) {
    Names daily;
    add_daily_names(folder, 1, 14, daily);
    const Names strangers{"varnel-2026-01-16.sqlite3", "varnel-2026-02-30.sqlite3", "varnel-abcdefghij.sqlite3"};
    for (const auto& name : strangers) write_file(folder + "/" + name, "looks like a copy");

    ASSERT_TRUE(files::make_daily_backup(*conn, folder, "2026-01-15"));

    // Fifteen real copies: the smallest goes.
    Names expected(daily.begin() + 1, daily.end());
    expected.push_back("varnel-2026-01-15.sqlite3");
    expected.insert(expected.end(), strangers.begin(), strangers.end());
    EXPECT_EQ(folder_names(folder), expected);
}

TEST_F(Backups, TwoPreImportRequestsInOneSecondMakeOneCopy) {
    auto first = files::make_pre_import_backup(*conn, folder, "2026-12-14-053204");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(db::conn_execute_batch(*conn, "INSERT INTO t(note) VALUES ('between')"));
    auto second = files::make_pre_import_backup(*conn, folder, "2026-12-14-053204");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*first, folder + "/varnel-2026-12-14-053204-before-import.sqlite3");
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(folder_names(folder), Names{"varnel-2026-12-14-053204-before-import.sqlite3"});
}

TEST_F(Backups, FivePreImportCopiesAreKept) {
    for (int second = 0; second < 7; ++second)
        ASSERT_TRUE(files::make_pre_import_backup(*conn, folder, "2026-12-14-05320" + std::to_string(second)));
    ASSERT_TRUE(files::make_daily_backup(*conn, folder, "2026-12-14"));
    const Names names = folder_names(folder);
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names.front(), "varnel-2026-12-14-053202-before-import.sqlite3");
    EXPECT_EQ(names.back(), "varnel-2026-12-14.sqlite3");
}

TEST_F(Backups, AFailedCopyLeavesNothingBehind) {
    // Inside a transaction SQLite refuses VACUUM; no file may appear under any name.
    ASSERT_TRUE(db::conn_execute_batch(*conn, "BEGIN"));
    auto made = files::make_daily_backup(*conn, folder, "2026-12-14");
    EXPECT_EQ(made.error(), "cannot VACUUM from within a transaction");
    EXPECT_EQ(folder_names(folder), Names{});
}

TEST_F(Backups, CopiesCutShortByACrashAreCleared) {
    std::filesystem::create_directories(folder);
    write_file(folder + "/.varnel-2026-12-13.sqlite3.4242-1.partial", "half a copy");
    write_file(folder + "/.varnel-2026-12-13.sqlite3.4242-1.partial-journal", "its journal");
    write_file(folder + "/..brackwin-backups-of.4242-2.partial", "half a mark");
    write_file(folder + "/.notes.partial", "not ours");
    write_file(folder + "/.notes.partial-journal", "not ours either");
    ASSERT_TRUE(files::make_daily_backup(*conn, folder, "2026-12-14"));
    EXPECT_EQ(folder_names(folder),
              (Names{".notes.partial", ".notes.partial-journal", "varnel-2026-12-14.sqlite3"}));
}

// A folder that may not be written (here made immutable, which binds its owner too) is named as such,
// not by SQLite's text for the copy it could not open; nothing is left in it.
TEST_F(Backups, AFolderThatCannotBeWrittenSaysSo) {
    std::filesystem::create_directories(folder);
    if (std::system(("chattr +i '" + folder + "' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no chattr here";
    auto made = files::make_daily_backup(*conn, folder, "2026-12-14");
    (void)std::system(("chattr -i '" + folder + "'").c_str());
    EXPECT_EQ(made.error(), "The folder " + folder + " cannot be written (Operation not permitted), so no copy "
                            "could be made in it.");
    EXPECT_EQ(folder_names(folder), Names{});
}

TEST_F(Backups, AFolderThatCannotBeMadeAnswersTheSystemText) {
    write_file(dir.file("blocked"), "a file where the folder should be");
    auto made = files::make_daily_backup(*conn, dir.file("blocked/sub"), "2026-12-14");
    EXPECT_EQ(made.error(), "Could not create the backups folder " + dir.file("blocked/sub") + ": Not a directory");
}

TEST(BackupCommands, AFileWithoutSchemaGetsNoCopy) {
    TempDir dir;
    const std::string data = dir.file("new.sqlite3");
    auto app = std::make_unique<TestApp>(dir, data);
    EXPECT_EQ(app->call("ensure_daily_backup").text, "null");
    auto answer = app->call("pre_import_backup");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.text, "\"\"");
    EXPECT_FALSE(exists(dir.file("new.sqlite3.backups")));
}

TEST(BackupCommands, CopiesOfTheCurrentFile) {
    TempDir dir;
    const std::string data = dir.file("new.sqlite3");
    auto app = std::make_unique<TestApp>(dir, data);
    exec(*app, "CREATE TABLE t(x); PRAGMA user_version = 15;");

    auto daily = app->call("ensure_daily_backup");
    ASSERT_TRUE(daily.ok) << daily.text;
    EXPECT_EQ(folder_names(dir.file("new.sqlite3.backups")), Names{"varnel-" + files::today_utc_date() + ".sqlite3"});

    auto before_import = app->call("pre_import_backup");
    ASSERT_TRUE(before_import.ok) << before_import.text;
    const std::string path = nlohmann::json::parse(before_import.text).get<std::string>();
    EXPECT_EQ(path.rfind(dir.file("new.sqlite3.backups/varnel-"), 0), 0u) << path;
    EXPECT_TRUE(path.ends_with("-before-import.sqlite3")) << path;
    EXPECT_TRUE(exists(path));
}

TEST(OpenDataFile, MakesTheDaysCopyOnlyForAFileWithASchema) {
    TempDir dir;
    const std::string with_schema = dir.file("books.sqlite3");
    const std::string without = dir.file("empty.sqlite3");
    make_data_file(with_schema, 15);
    make_data_file(without, 0);
    for (int i = 0; i < 2; ++i) {
        auto opened = files::open_data_file(with_schema);
        ASSERT_TRUE(opened) << opened.error();
        brackwin::state::release_lock(opened->lock_fd);
    }
    auto opened = files::open_data_file(without);
    ASSERT_TRUE(opened) << opened.error();
    brackwin::state::release_lock(opened->lock_fd);
    EXPECT_EQ(folder_names(dir.file("books.sqlite3.backups")), Names{"varnel-" + files::today_utc_date() + ".sqlite3"});
    EXPECT_FALSE(exists(dir.file("empty.sqlite3.backups")));
}

TEST(OpenDataFile, AFailedBackupDoesNotStopTheOpen) {
    TempDir dir;
    const std::string data = dir.file("books.sqlite3");
    make_data_file(data, 15);
    write_file(dir.file("books.sqlite3.backups"), "a file where the folder should be");
    ::testing::internal::CaptureStderr();
    auto opened = files::open_data_file(data);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened) << opened.error();
    brackwin::state::release_lock(opened->lock_fd);
    EXPECT_EQ(err, "backup failed: Could not create the backups folder " + dir.file("books.sqlite3.backups") +
                       ": Not a directory\n");
}

}  // namespace
}  // namespace brackwin::testing
