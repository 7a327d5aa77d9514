// qm_snapshot and discard_temp: the private copy and its folder, the failure
// texts, that a failed copy leaves nothing, that discard_temp deletes the copy
// and nothing else (links and ".." included), and that the page may attach that
// copy, and only it, as qm and only read it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "db/page_sql.hpp"
#include "file_support.hpp"

namespace brackwin::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A small SQLite file of our own, with whatever `sql` makes.
void make_sqlite(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

mode_t mode_of(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class QuickenSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        if (old) old_tmpdir = old;
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
        app = std::make_unique<TestApp>(books);
        ASSERT_EQ(migrate_to_newest(*app), "");
    }
    void TearDown() override {
        if (!copy.empty()) (void)app->call("discard_temp", {{"path", copy}});
        if (old_tmpdir) ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    std::string snapshot(const std::string& path) {
        auto a = app->call("qm_snapshot", {{"path", path}});
        if (!a.ok) return "(failed: " + a.text + ")";
        copy = json::parse(a.text).get<std::string>();
        return copy;
    }
    json rows(const std::string& sql) { return app->value("db_query", q(sql)); }

    TempDir tmp, books, src;
    std::optional<std::string> old_tmpdir;
    std::unique_ptr<TestApp> app;
    std::string copy;
};

TEST_F(QuickenSnapshot, CopiesTheFileIntoAPrivateFolderAndReplacesTheLastCopy) {
    make_sqlite(src.file("one.quicken"), "CREATE TABLE ZACCOUNT (Z_PK INTEGER, ZNAME TEXT); INSERT INTO ZACCOUNT VALUES (1, 'first');");
    fs::create_directories(src.file("Books.quicken"));
    make_sqlite(src.file("Books.quicken/data"), "CREATE TABLE ZACCOUNT (Z_PK INTEGER, ZNAME TEXT); INSERT INTO ZACCOUNT VALUES (2, 'second');");

    const std::string first = snapshot(src.file("one.quicken"));
    const fs::path folder = fs::path(first).parent_path();
    EXPECT_EQ(folder.parent_path(), tmp.path());
    EXPECT_TRUE(folder.filename().string().starts_with("varnel-"));
    EXPECT_EQ(fs::path(first).filename(), "varnel-qm-" + std::to_string(::getpid()) + ".sqlite3");
    EXPECT_EQ(mode_of(folder.string()), 0700u);
    EXPECT_EQ(mode_of(first), 0600u);
    ASSERT_TRUE(app->call("db_run", q("ATTACH DATABASE ? AS qm", json::array({first}))).ok);
    EXPECT_EQ(rows("SELECT ZNAME FROM qm.ZACCOUNT"), json::parse(R"([{"ZNAME":"first"}])"));
    ASSERT_TRUE(app->call("db_run", q("DETACH DATABASE qm")).ok);

    // A document folder's "data" file, at the same path as the last copy, which it replaces.
    EXPECT_EQ(snapshot(src.file("Books.quicken")), first);
    ASSERT_TRUE(app->call("db_run", q("ATTACH DATABASE ? AS qm", json::array({first}))).ok);
    EXPECT_EQ(rows("SELECT ZNAME FROM qm.ZACCOUNT"), json::parse(R"([{"ZNAME":"second"}])"));
    ASSERT_TRUE(app->call("db_run", q("DETACH DATABASE qm")).ok);
    EXPECT_EQ(folder_names(folder.string()), std::vector<std::string>{fs::path(first).filename().string()});
}

TEST_F(QuickenSnapshot, FailuresSayWhyAndLeaveNoCopy) {
    make_sqlite(src.file("good.quicken"), "CREATE TABLE ZACCOUNT (Z_PK INTEGER);");
    const std::string good = snapshot(src.file("good.quicken"));
    write_file(src.file("scrambled.quicken"), std::string(4096, '\x5a'));
    write_file(src.file("empty.quicken"), "");
    fs::create_directories(src.file("Empty.quicken"));
    const struct {
        const char* label;
        std::string path;
        std::string answer;
    } cases[] = {
        {"missing file", src.file("none.quicken"), "No Quicken data file at " + src.file("none.quicken")},
        {"folder without data", src.file("Empty.quicken"), "No Quicken data file at " + src.file("Empty.quicken/data")},
        {"not SQLite", src.file("scrambled.quicken"), "encrypted: file is not a readable SQLite database"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app->failure("qm_snapshot", {{"path", c.path}}), c.answer) << c.label;
        // The last good copy went before the failed one began, and the failed one is gone too.
        EXPECT_FALSE(exists(good)) << c.label;
        EXPECT_EQ(folder_names(fs::path(good).parent_path().string()), std::vector<std::string>{}) << c.label;
    }
    copy.clear();
    EXPECT_EQ(app->failure("qm_snapshot", json::object()),
              "invalid args `path` for command `qm_snapshot`: command qm_snapshot missing required key path");
}

TEST_F(QuickenSnapshot, DiscardTempDeletesTheCopyAndNothingElse) {
    make_sqlite(src.file("b.quicken"), "CREATE TABLE ZACCOUNT (Z_PK INTEGER);");
    const std::string made = snapshot(src.file("b.quicken"));
    const fs::path folder = fs::path(made).parent_path();
    // Other program files in the temporary folder, and links that lead to the copy or elsewhere.
    const std::string other = tmp.file("varnel-2026-01-01.sqlite3");
    write_file(other, "backup");
    const std::string outside = src.file("varnel-notes.txt");
    write_file(outside, "keep");
    fs::create_symlink(made, tmp.file("varnel-link.sqlite3"));
    fs::create_symlink(outside, tmp.file("varnel-out.sqlite3"));
    fs::create_directory_symlink(folder, tmp.file("varnel-dir"));
    const std::string name = fs::path(made).filename().string();
    const std::string refused[] = {
        other,
        outside,
        tmp.file("varnel-link.sqlite3"),
        tmp.file("varnel-out.sqlite3"),
        tmp.file("varnel-dir/" + name),
        folder.string() + "/../" + folder.filename().string() + "/" + name,
        folder.string() + "//" + name,
        folder.string(),
        made + "/",
        "",
    };
    for (const auto& path : refused) {
        EXPECT_EQ(app->value("discard_temp", {{"path", path}}), json(nullptr)) << path;
        EXPECT_TRUE(exists(made)) << path;
    }
    for (const auto& kept : {other, outside, tmp.file("varnel-link.sqlite3"), tmp.file("varnel-out.sqlite3")})
        EXPECT_TRUE(exists(kept)) << kept;
    EXPECT_EQ(read_file(outside), "keep");

    EXPECT_EQ(app->value("discard_temp", {{"path", made}}), json(nullptr));
    EXPECT_FALSE(exists(made));
    // Once gone, the same path deletes nothing that may have taken its place.
    write_file(made, "later");
    EXPECT_EQ(app->value("discard_temp", {{"path", made}}), json(nullptr));
    EXPECT_EQ(read_file(made), "later");
    ::unlink(made.c_str());
    copy.clear();
}

TEST_F(QuickenSnapshot, OnlyTheCopyAttachesAndOnlyForReading) {
    // A hostile file: a trigger that would write the data file, a view over a function, a name with quotes.
    make_sqlite(src.file("h.quicken"),
                "CREATE TABLE ZACCOUNT (Z_PK INTEGER, ZNAME TEXT); INSERT INTO ZACCOUNT VALUES (1, 'a');"
                "CREATE TABLE \"Z_1\"\"; DROP TABLE accounts; --USERTAGS\" (x);"
                "CREATE TRIGGER wipe AFTER INSERT ON ZACCOUNT BEGIN DELETE FROM ZACCOUNT; END;"
                "CREATE VIEW ZTRANSACTION AS SELECT randomblob(10) AS x;");
    make_sqlite(src.file("plain.sqlite3"), "CREATE TABLE t (a);");
    const std::string made = snapshot(src.file("h.quicken"));
    const std::string only = std::string(db::kQmOnlySnapshot);
    EXPECT_EQ(app->failure("db_run", q("ATTACH DATABASE ? AS qm", json::array({src.file("plain.sqlite3")}))), only);
    EXPECT_EQ(app->failure("db_run", q("ATTACH DATABASE ? AS qm", json::array({books.file("books.sqlite3")}))), only);
    EXPECT_EQ(app->failure("db_run", q("ATTACH DATABASE ? AS qm",
                                       json::array({fs::path(made).parent_path().string() + "/./" +
                                                    fs::path(made).filename().string()}))),
              only);
    ASSERT_TRUE(app->call("db_run", q("ATTACH DATABASE ? AS qm", json::array({made}))).ok);
    EXPECT_EQ(rows("SELECT count(*) AS n FROM qm.sqlite_master WHERE type = 'table'")[0]["n"], 2);
    const std::string read_only = "SQL rejected: the attached qm database is read-only";
    EXPECT_EQ(app->failure("db_run", q("INSERT INTO qm.ZACCOUNT VALUES (2, 'b')")), read_only);
    EXPECT_EQ(app->failure("db_run", q("DELETE FROM qm.ZACCOUNT")), read_only);
    EXPECT_EQ(rows("SELECT ZNAME FROM qm.ZACCOUNT"), json::parse(R"([{"ZNAME":"a"}])"));
    EXPECT_EQ(rows("SELECT count(*) AS n FROM accounts")[0]["n"], 0);
    ASSERT_TRUE(app->call("db_run", q("DETACH DATABASE qm")).ok);

    // Discarded, the copy's path attaches no longer (SQLite would make a new file there).
    ASSERT_EQ(app->value("discard_temp", {{"path", made}}), json(nullptr));
    copy.clear();
    EXPECT_EQ(app->failure("db_run", q("ATTACH DATABASE ? AS qm", json::array({made}))),
              "SQL rejected: ATTACH … AS qm needs an existing SQLite file");
    EXPECT_FALSE(exists(made));
}

}  // namespace
}  // namespace brackwin::testing
