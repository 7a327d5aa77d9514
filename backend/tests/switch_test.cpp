// Switching data files through db_switch: the modes, the order of their checks,
// what a switch leaves behind, and the refusals that must change nothing.
#include <gtest/gtest.h>

#include "files/data_file.hpp"
#include "files/recent_list.hpp"
#include "files/switch.hpp"
#include "file_support.hpp"

namespace brackwin::testing {
namespace {

using nlohmann::json;

std::string db_path(TestApp& app) { return json::parse(app.call("db_path").text).get<std::string>(); }

commands::Answer switch_to(TestApp& app, const std::string& mode, const std::string& path) {
    return app.call("db_switch", {{"mode", mode}, {"path", path}});
}

class Switch : public ::testing::Test {
protected:
    void SetUp() override {
        current = dir.file("current.sqlite3");
        make_data_file(current, 15);
        app = std::make_unique<TestApp>(dir, current);
        files::remember_recent_file(recent_file(*app), current);
    }

    TempDir dir;
    std::string current;
    std::unique_ptr<TestApp> app;
};

enum class Target { Missing, DataFile, EmptyFile, TextFile, Current };

struct RefusalCase {
    const char* label;
    const char* mode;
    Target target;
    std::string message;
};

TEST_F(Switch, RefusalsInCheckOrderChangeNothing) {
    const RefusalCase cases[] = {
        {"open missing file", "open", Target::Missing, ""},
        {"open empty file", "open", Target::EmptyFile, std::string(files::kNotADataFile)},
        {"open text file", "open", Target::TextFile, std::string(files::kNotADataFile)},
        {"open the current file", "open", Target::Current, std::string(files::kAlreadyCurrent)},
        {"new over a data file", "new", Target::DataFile, std::string(files::kNameTaken)},
        {"saveas over an empty file", "saveas", Target::EmptyFile, std::string(files::kNameTaken)},
        {"existing path beats unknown mode", "bogus", Target::DataFile, std::string(files::kNameTaken)},
        {"unknown mode on a new path", "bogus", Target::Missing, "unknown mode bogus"},
        {"mode is case-sensitive", "Open", Target::Missing, "unknown mode Open"},
    };
    const std::string recent_before = read_file(recent_file(*app));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = dir.file("target" + std::to_string(n++) + ".sqlite3");
        if (c.target == Target::DataFile) make_data_file(path, 15);
        if (c.target == Target::EmptyFile) write_file(path, "");
        if (c.target == Target::TextFile) write_file(path, "SQLite format 2 and then some text");
        if (c.target == Target::Current) path = current;
        auto answer = switch_to(*app, c.mode, path);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.message.empty() ? files::missing_file_text(path) : c.message);
        EXPECT_EQ(db_path(*app), current);
        EXPECT_EQ(read_file(recent_file(*app)), recent_before);
        if (c.target == Target::Missing) {
            EXPECT_FALSE(exists(path));
        }
    }
    EXPECT_FALSE(lock_is_free(current));
}

TEST_F(Switch, MissingArgumentIsRefusedBeforeAnything) {
    auto answer = app->call("db_switch", {{"mode", "new"}});
    EXPECT_EQ(answer.text, "invalid args `path` for command `db_switch`: command db_switch missing required key path");
}

TEST_F(Switch, NewCreatesTheFileAndMakesItCurrent) {
    const std::string fresh = dir.file("fresh.sqlite3");
    auto answer = switch_to(*app, "new", fresh);
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, "null");
    EXPECT_EQ(db_path(*app), fresh);
    EXPECT_TRUE(exists(fresh));
    EXPECT_FALSE(lock_is_free(fresh));
    EXPECT_TRUE(lock_is_free(current));
    EXPECT_EQ(files::load_recent_files(recent_file(*app)), (std::vector<std::string>{fresh, current}));
    // A file without a schema gets no backup.
    EXPECT_FALSE(exists(dir.file("fresh.sqlite3.backups")));
}

TEST_F(Switch, SaveAsLeavesTheOldFileUnchangedAndUnlocked) {
    exec(*app, "INSERT INTO t(note) VALUES ('before the copy'); PRAGMA wal_checkpoint(TRUNCATE);");
    const std::string before = read_file(current);
    const std::string copy = dir.file("copy.sqlite3");

    auto answer = switch_to(*app, "saveas", copy);
    ASSERT_TRUE(answer.ok) << answer.text;

    EXPECT_TRUE(read_file(current) == before);
    EXPECT_TRUE(lock_is_free(current));
    EXPECT_FALSE(lock_is_free(copy));
    EXPECT_EQ(db_path(*app), copy);
    EXPECT_EQ(files::load_recent_files(recent_file(*app)).front(), copy);

    // Work goes on in the copy, which holds everything written before it.
    auto rows = app->call("db_query", {{"sql", "SELECT count(*) AS n FROM t"}, {"params", json::array()}});
    EXPECT_EQ(rows.text, "[{\"n\":4}]");
    exec(*app, "INSERT INTO t(note) VALUES ('after the copy')");
    EXPECT_TRUE(read_file(current) == before);
    // No temporary file is left beside the copy.
    for (const auto& name : folder_names(dir.path().string())) EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
}

TEST_F(Switch, SaveAsIntoMissingFolderFailsAndKeepsTheCurrentFile) {
    const std::string copy = dir.file("no-such-folder/copy.sqlite3");
    auto answer = switch_to(*app, "saveas", copy);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "unable to open database: " + copy);
    EXPECT_EQ(db_path(*app), current);
    EXPECT_FALSE(lock_is_free(current));
}

TEST_F(Switch, OpenMovesAKnownFileToTheFrontWithoutDuplicating) {
    const std::string other = dir.file("other.sqlite3");
    make_data_file(other, 15);
    ASSERT_TRUE(switch_to(*app, "open", other).ok);
    ASSERT_TRUE(switch_to(*app, "open", current).ok);
    EXPECT_EQ(files::load_recent_files(recent_file(*app)), (std::vector<std::string>{current, other}));
    EXPECT_EQ(db_path(*app), current);
    EXPECT_TRUE(lock_is_free(other));
}

TEST_F(Switch, RefusedWhileATransactionIsOpen) {
    ASSERT_TRUE(app->call("db_exec", {{"sql", "BEGIN"}}).ok);
    const std::string fresh = dir.file("fresh.sqlite3");
    for (const char* mode : {"new", "saveas"}) {
        auto answer = switch_to(*app, mode, fresh);
        EXPECT_EQ(answer.text, files::kTransactionOpen) << mode;
        EXPECT_FALSE(exists(fresh)) << mode;
    }
    EXPECT_EQ(db_path(*app), current);

    ASSERT_TRUE(app->call("db_exec", {{"sql", "COMMIT"}}).ok);
    EXPECT_TRUE(switch_to(*app, "new", fresh).ok);
}

TEST_F(Switch, DiscardsAStagedImport) {
    *app->states().stage->slot.lock() = std::make_unique<fast_import::StagedImport>();
    ASSERT_TRUE(switch_to(*app, "new", dir.file("fresh.sqlite3")).ok);
    EXPECT_EQ(*app->states().stage->slot.lock(), nullptr);
}

TEST(SqliteHeader, NeedsAllSixteenBytes) {
    TempDir dir;
    const std::string data = dir.file("a.sqlite3");
    make_data_file(data, 0);
    const std::string short_file = dir.file("short");
    write_file(short_file, std::string("SQLite format 3", 15));
    const std::string exact = dir.file("exact");
    write_file(exact, std::string("SQLite format 3\0", 16));
    EXPECT_TRUE(files::has_sqlite_header(data));
    EXPECT_TRUE(files::has_sqlite_header(exact));
    EXPECT_FALSE(files::has_sqlite_header(short_file));
    EXPECT_FALSE(files::has_sqlite_header(dir.file("missing")));
    EXPECT_FALSE(files::has_sqlite_header(dir.path().string()));
}

}  // namespace
}  // namespace brackwin::testing
