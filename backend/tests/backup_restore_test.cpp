// Listing backups with their integrity verdicts, and restoring one into a new
// file that becomes the current data file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "files/backup_list.hpp"
#include "files/backup_restore.hpp"
#include "files/recent_list.hpp"
#include "files/switch.hpp"
#include "file_support.hpp"

namespace brackwin::testing {
namespace {

using nlohmann::json;

// A sound copy of a data file with enough rows to span many pages.
void make_backup(const std::string& path, int rows = 2000) { make_data_file(path, 15, rows); }

void truncate_to(const std::string& path, off_t size) { ASSERT_EQ(::truncate(path.c_str(), size), 0); }

class BackupFolder : public ::testing::Test {
protected:
    void SetUp() override {
        data = dir.file("books.sqlite3");
        folder = dir.file("books.sqlite3.backups");
        std::filesystem::create_directories(folder);
    }

    json list() {
        auto entries = files::list_backups(data, /*check_threads=*/3);
        EXPECT_TRUE(entries) << entries.error();
        return json::parse(files::backup_entries_json(entries.value()));
    }

    TempDir dir;
    std::string data, folder;
};

TEST_F(BackupFolder, NoFolderListsNothing) {
    std::filesystem::remove(folder);
    EXPECT_EQ(list(), json::array());
    write_file(folder, "a file, not a folder");
    EXPECT_EQ(list(), json::array());
}

TEST_F(BackupFolder, ListsCopiesNewestFirstWithTheirVerdicts) {
    make_backup(folder + "/varnel-2026-12-14.sqlite3", 3);
    make_backup(folder + "/varnel-2026-12-14-053204-before-import.sqlite3", 3);
    make_backup(folder + "/Finances.varnel", 3);
    make_backup(folder + "/varnel-2026-12-13.sqlite3");
    truncate_to(folder + "/varnel-2026-12-13.sqlite3", 20000);
    write_file(folder + "/notes.txt", "skipped: not a data file name");
    write_file(folder + "/varnel-2026-12-12.sqlite3.partial", "skipped: unfinished copy");
    std::filesystem::create_directories(folder + "/folder.sqlite3");
    std::filesystem::create_symlink("missing.sqlite3", folder + "/dangling.sqlite3");
    std::filesystem::create_symlink("Finances.varnel", folder + "/varnel-link.sqlite3");

    const json entries = list();
    ASSERT_EQ(entries.size(), 5u) << entries.dump();
    std::vector<std::string> dates;
    for (const auto& e : entries) dates.push_back(e["date"]);
    EXPECT_EQ(dates, (std::vector<std::string>{"link", "Finances", "2026-12-14-053204-before-import", "2026-12-14",
                                               "2026-12-13"}));

    const json& daily = entries[3];
    EXPECT_EQ(daily.dump(), json::object({{"path", folder + "/varnel-2026-12-14.sqlite3"},
                                          {"name", "varnel-2026-12-14.sqlite3"},
                                          {"date", "2026-12-14"},
                                          {"size", std::filesystem::file_size(folder + "/varnel-2026-12-14.sqlite3")},
                                          {"integrity", "ok"}})
                                .dump());
    EXPECT_EQ(entries[4]["integrity"], "corrupt");
    EXPECT_EQ(entries[4]["size"], 20000);
    // A link is checked through, but its size is the link's own.
    EXPECT_EQ(entries[0]["integrity"], "ok");
    EXPECT_EQ(entries[0]["size"], std::string("Finances.varnel").size());
}

TEST_F(BackupFolder, KeysComeInTheirFixedOrder) {
    make_backup(folder + "/varnel-2026-12-14.sqlite3", 1);
    auto app = std::make_unique<TestApp>(dir, dir.file("host.sqlite3"));
    auto answer = app->call("list_backups", {{"dbPath", data}});
    const std::string text = answer.text;
    size_t path = text.find("\"path\""), name = text.find("\"name\""), date = text.find("\"date\""),
           size = text.find("\"size\""), integrity = text.find("\"integrity\"");
    EXPECT_TRUE(path < name && name < date && date < size && size < integrity) << text;
}

class Restore : public ::testing::Test {
protected:
    void SetUp() override {
        current = dir.file("current.sqlite3");
        make_data_file(current, 15);
        app = std::make_unique<TestApp>(dir, current);
        backup = dir.file("copy.sqlite3");
        make_backup(backup);
    }

    commands::Answer restore(const std::string& from, const std::string& to) {
        return app->call("restore_backup", {{"backupPath", from}, {"newPath", to}});
    }
    std::string db_path() { return json::parse(app->call("db_path").text).get<std::string>(); }

    TempDir dir;
    std::string current, backup;
    std::unique_ptr<TestApp> app;
};

TEST_F(Restore, TheRestoredCopyBecomesCurrent) {
    ASSERT_EQ(::chmod(backup.c_str(), 0600), 0);
    const std::string restored = dir.file("restored.sqlite3");
    auto answer = restore(backup, restored);
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(std::filesystem::status(restored).permissions(), std::filesystem::perms(0600));
    EXPECT_EQ(app->call("db_query", {{"sql", "SELECT count(*) AS n FROM t"}, {"params", json::array()}}).text,
              "[{\"n\":2000}]");
    EXPECT_EQ(db_path(), restored);
    EXPECT_FALSE(lock_is_free(restored));
    EXPECT_TRUE(lock_is_free(current));
    EXPECT_EQ(files::load_recent_files(recent_file(*app)).front(), restored);
    EXPECT_TRUE(exists(dir.file("restored.sqlite3.backups")));
}

TEST_F(Restore, ATruncatedBackupIsRefusedAndNothingIsCopied) {
    truncate_to(backup, 20000);
    const std::string restored = dir.file("restored.sqlite3");
    auto answer = restore(backup, restored);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "database disk image is malformed");
    EXPECT_FALSE(exists(restored));
    EXPECT_EQ(db_path(), current);
}

TEST_F(Restore, AnExistingTargetIsRefusedBeforeTheBackupIsOpened) {
    truncate_to(backup, 20000);
    const std::string taken = dir.file("taken.sqlite3");
    write_file(taken, "keep me");
    auto answer = restore(backup, taken);
    EXPECT_EQ(answer.text, files::kNameTaken);
    EXPECT_EQ(read_file(taken), "keep me");
}

TEST_F(Restore, AFileWithoutTheHeaderIsNoBackup) {
    const std::string text_file = dir.file("notes.sqlite3");
    write_file(text_file, "just some text that is long enough");
    for (const std::string& from : {text_file, dir.file("missing.sqlite3")})
        EXPECT_EQ(restore(from, dir.file("restored.sqlite3")).text, files::kNotABackup) << from;
    EXPECT_FALSE(exists(dir.file("restored.sqlite3")));
}

TEST_F(Restore, AFailedSwitchLeavesTheCopyBehind) {
    ASSERT_TRUE(app->call("db_exec", {{"sql", "BEGIN"}}).ok);
    const std::string restored = dir.file("restored.sqlite3");
    EXPECT_EQ(restore(backup, restored).text, files::kTransactionOpen);
    EXPECT_TRUE(read_file(restored) == read_file(backup));
    EXPECT_EQ(db_path(), current);
}

TEST(RestoreAfterFailedStart, ClearsTheRecordedFailure) {
    TempDir dir;
    const std::string broken = dir.file("broken.sqlite3");
    write_file(broken, "this text file is not a database, whatever its name says");
    auto app = std::make_unique<TestApp>(dir, broken);
    EXPECT_EQ(json::parse(app->call("open_failure").text), json::array({broken, "file is not a database"}));

    const std::string backup = dir.file("broken.backups/varnel-2026-12-14.sqlite3");
    std::filesystem::create_directories(dir.file("broken.backups"));
    make_backup(backup, 3);
    const std::string restored = dir.file("restored.sqlite3");
    auto answer = app->call("restore_backup", {{"backupPath", backup}, {"newPath", restored}});
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(app->call("open_failure").text, "null");
    EXPECT_EQ(json::parse(app->call("db_path").text), restored);
    EXPECT_EQ(app->call("db_query", {{"sql", "SELECT count(*) AS n FROM t"}, {"params", json::array()}}).text,
              "[{\"n\":3}]");
}

}  // namespace
}  // namespace brackwin::testing
