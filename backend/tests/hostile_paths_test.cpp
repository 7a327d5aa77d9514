// Paths a hostile page or a tampered file hands the back end, through the real
// router: data files made, saved or restored into a backups folder (under either
// name), the data folder or a private folder; exports into the data folder;
// names SQLite keeps for its journals at every open; files that only look like
// the day's copies; a restore note that names a folder of someone else's; and a
// folder of an export's path swapped for a link while exports are written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "file_support.hpp"
#include "db/file_header.hpp"
#include "files/backups.hpp"
#include "files/data_file.hpp"
#include "files/switch.hpp"
#include "schema/schema.hpp"
#include "temp_data_file.hpp"
#include "test_support.hpp"

namespace brackwin::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Names = std::vector<std::string>;

// A data file at the newest schema, closed again.
void make_books(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, std::string(schema::kSchemaSql).c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

std::string today_copy() { return "varnel-" + files::today_utc_date() + ".sqlite3"; }

std::string side_refusal(const std::string& path) { return files::sqlite_side_name_text(path); }

std::string backups_refusal(const std::string& data, const std::string& what) {
    return "That file is in the backups folder of " + data + ", where " + what + " must not go. Choose another folder.";
}

// The application on books.sqlite3 (with today's copy made as it opened), a
// second data file beside it with its own backups folder, and the folder
// where copies went under their earlier name.
class HostileInputPaths : public ::testing::Test {
protected:
    void SetUp() override {
        books = dir.file("books.sqlite3");
        make_books(books);
        make_books(dir.file("other.sqlite3"));
        fs::create_directories(dir.file("other.sqlite3.backups"));
        fs::create_directories(dir.file("books.backups"));
        app = std::make_unique<TestApp>(dir, "books.sqlite3");
        backup = dir.file("books.sqlite3.backups/" + today_copy());
        ASSERT_TRUE(exists(backup));
    }

    TempDir dir;
    std::string books, backup;
    std::unique_ptr<TestApp> app;
};

// Every command that makes, names or opens a file at a path it is given asks one rule.
TEST_F(HostileInputPaths, NoCommandMakesOrOpensAFileInTheProgramsOwnPlaces) {
    const std::string data = dir.file("data");
    make_books(data + "/_recovery_scratch.sqlite3");
    make_books(dir.file("journal.sqlite3-journal"));
    make_books(dir.file("journal.sqlite3-wal"));
    fs::create_symlink(dir.file("journal.sqlite3-wal"), dir.file("alias.sqlite3"));
    fs::create_directories(dir.file("sub"));
    auto snapshot = app->call("qm_snapshot", {{"path", dir.file("other.sqlite3")}});
    ASSERT_TRUE(snapshot.ok) << snapshot.text;
    const std::string private_folder = fs::path(json::parse(snapshot.text).get<std::string>()).parent_path();

    const std::string own_file_refusal_end = ", so it cannot be used as a data file. Choose another file.";
    const std::string books_backups = backups_refusal(books, "a data file");
    struct Case {
        std::string label, command;
        json args;
        std::string answer;
        std::string made;  // what must not appear
    };
    const Case cases[] = {
        {"saveas as a future daily copy", "db_switch",
         {{"mode", "saveas"}, {"path", dir.file("books.sqlite3.backups/varnel-9999-12-01.sqlite3")}}, books_backups,
         dir.file("books.sqlite3.backups/varnel-9999-12-01.sqlite3")},
        {"new as a past daily copy", "db_switch",
         {{"mode", "new"}, {"path", dir.file("books.sqlite3.backups/varnel-2000-01-01.sqlite3")}}, books_backups,
         dir.file("books.sqlite3.backups/varnel-2000-01-01.sqlite3")},
        {"new through a second spelling", "db_switch",
         {{"mode", "new"}, {"path", dir.file("sub/../books.sqlite3.backups/x.sqlite3")}}, books_backups,
         dir.file("books.sqlite3.backups/x.sqlite3")},
        {"restore into the backups folder", "restore_backup",
         {{"backupPath", backup}, {"newPath", dir.file("books.sqlite3.backups/varnel-9999-12-02.sqlite3")}},
         books_backups, dir.file("books.sqlite3.backups/varnel-9999-12-02.sqlite3")},
        {"saveas into the earlier backups folder", "db_switch",
         {{"mode", "saveas"}, {"path", dir.file("books.backups/varnel-9999-12-03.sqlite3")}}, books_backups,
         dir.file("books.backups/varnel-9999-12-03.sqlite3")},
        {"restore into another file's backups folder", "restore_backup",
         {{"backupPath", backup}, {"newPath", dir.file("other.sqlite3.backups/varnel-9999-12-04.sqlite3")}},
         backups_refusal(dir.file("other.sqlite3"), "a data file"),
         dir.file("other.sqlite3.backups/varnel-9999-12-04.sqlite3")},
        {"open today's copy", "db_switch", {{"mode", "open"}, {"path", backup}}, books_backups, ""},
        {"new as the restore note", "db_switch", {{"mode", "new"}, {"path", data + "/restore-in-progress"}},
         "Brackwin keeps its own file at " + data + "/restore-in-progress" + own_file_refusal_end,
         data + "/restore-in-progress"},
        {"restore as the recent list", "restore_backup",
         {{"backupPath", backup}, {"newPath", data + "/recent.json"}},
         "Brackwin keeps its own file at " + data + "/recent.json" + own_file_refusal_end, data + "/recent.json"},
        {"open the scratch file", "db_switch", {{"mode", "open"}, {"path", data + "/_recovery_scratch.sqlite3"}},
         "Brackwin keeps its own file at " + data + "/_recovery_scratch.sqlite3" + own_file_refusal_end, ""},
        {"saveas into the private folder", "db_switch",
         {{"mode", "saveas"}, {"path", private_folder + "/kept.sqlite3"}},
         "That file is in a private folder of Brackwin (" + private_folder +
             "), where a data file must not go. Choose another folder.",
         private_folder + "/kept.sqlite3"},
        {"open a -journal", "db_switch", {{"mode", "open"}, {"path", dir.file("journal.sqlite3-journal")}},
         side_refusal(dir.file("journal.sqlite3-journal")), ""},
        {"open a -wal", "db_switch", {{"mode", "open"}, {"path", dir.file("journal.sqlite3-wal")}},
         side_refusal(dir.file("journal.sqlite3-wal")), ""},
        {"open a -shm", "db_switch", {{"mode", "open"}, {"path", dir.file("journal.sqlite3-shm")}},
         side_refusal(dir.file("journal.sqlite3-shm")), ""},
        {"open a link to a -wal", "db_switch", {{"mode", "open"}, {"path", dir.file("alias.sqlite3")}},
         side_refusal(dir.file("alias.sqlite3")), ""},
        {"export into the backups folder", "write_text_file",
         {{"path", dir.file("books.sqlite3.backups/varnel-9999-12-05.sqlite3")}, {"contents", "x"}},
         backups_refusal(books, "an export"), dir.file("books.sqlite3.backups/varnel-9999-12-05.sqlite3")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app->failure(c.command, c.args), c.answer) << c.label;
        if (!c.made.empty()) {
            EXPECT_FALSE(exists(c.made)) << c.label;
        }
    }
    // Nothing changed: the same file is open, the files SQLite would have taken are whole, and no copy went.
    EXPECT_EQ(app->value("db_path"), books);
    EXPECT_EQ(folder_names(dir.file("books.sqlite3.backups")), Names{today_copy()});
    for (const char* name : {"journal.sqlite3-journal", "journal.sqlite3-wal"})
        EXPECT_TRUE(db::has_sqlite_header(dir.file(name))) << name;
}

// Copies of books.sqlite3 that earlier versions kept in books.backups: 14 daily and 5 pre-import, all
// past, so one more of either kind made there would prune one of them.
Names earlier_copies(const std::string& folder, const std::string& copy) {
    Names names;
    for (int day = 10; day <= 23; ++day) names.push_back("varnel-2025-01-" + std::to_string(day) + ".sqlite3");
    for (int second = 0; second < 5; ++second)
        names.push_back("varnel-2025-02-01-00000" + std::to_string(second) + "-before-import.sqlite3");
    for (const auto& name : names) fs::copy_file(copy, folder + "/" + name);
    return names;
}

std::string shared_backups(const std::string& path, const std::string& owner) {
    return "The backups folder of " + path + " would be the one that holds the copies of the data file " + owner +
           ", and its pruning would delete them. Choose another name.";
}

// A file is not made where its backups folder would be another data file's, nor in the place of a data
// file's backups folder, nor through a folder that cannot be resolved; and nothing is written on the way.
TEST_F(HostileInputPaths, NoFileIsMadeWhereItWouldShareOrTakeABackupsFolder) {
    const Names genuine = earlier_copies(dir.file("books.backups"), backup);
    const std::string third = dir.file("third.sqlite3"), data = dir.file("data");
    make_books(third);
    const Names data_before = folder_names(data);
    const auto place = [](const std::string& owner) {
        return "That name is where the data file " + owner + " keeps its backups, so no file may be made there. "
               "Choose another name.";
    };
    const auto unresolved = [](const std::string& path) {
        return "The folder of \"" + path + "\" cannot be found, so where the file would go cannot be told. Choose the "
               "folder again.";
    };
    const auto lock_place = [](const std::string& owner) {
        return "That name is where the data file " + owner + " keeps its lock, so no file may be made there. "
               "Choose another name.";
    };
    const std::string via_nx = dir.file("nx/../");
    fs::create_directory_symlink(dir.file("books.backups"), dir.file("linked.sqlite3.backups"));
    struct Case {
        std::string label, command;
        json args;
        std::string answer, made;
    };
    const Case cases[] = {
        {"saveas without the extension", "db_switch", {{"mode", "saveas"}, {"path", dir.file("books")}},
         shared_backups(dir.file("books"), books), dir.file("books")},
        {"new without the extension", "db_switch", {{"mode", "new"}, {"path", dir.file("books")}},
         shared_backups(dir.file("books"), books), dir.file("books")},
        {"restore without the extension", "restore_backup", {{"backupPath", backup}, {"newPath", dir.file("books")}},
         shared_backups(dir.file("books"), books), dir.file("books")},
        {"new as a backups folder", "db_switch", {{"mode", "new"}, {"path", third + ".backups"}}, place(third),
         third + ".backups"},
        {"saveas as the earlier backups folder", "db_switch", {{"mode", "saveas"}, {"path", dir.file("third.backups")}},
         place(third), dir.file("third.backups")},
        {"export as a backups folder", "write_text_file", {{"path", third + ".backups"}, {"contents", "x"}},
         place(third), third + ".backups"},
        {"new as another data file's lock", "db_switch", {{"mode", "new"}, {"path", third + ".lock"}},
         lock_place(third), third + ".lock"},
        {"restore as another data file's lock", "restore_backup", {{"backupPath", backup}, {"newPath", third + ".lock"}},
         lock_place(third), third + ".lock"},
        {"export as another data file's lock", "write_text_file", {{"path", third + ".lock"}, {"contents", "x"}},
         lock_place(third), third + ".lock"},
        {"saveas through a missing folder into the backups folder", "db_switch",
         {{"mode", "saveas"}, {"path", via_nx + "books.sqlite3.backups/x.sqlite3"}},
         unresolved(via_nx + "books.sqlite3.backups/x.sqlite3"), dir.file("books.sqlite3.backups/x.sqlite3")},
        {"restore through a missing folder into the backups folder", "restore_backup",
         {{"backupPath", backup}, {"newPath", via_nx + "books.sqlite3.backups/y.sqlite3"}},
         unresolved(via_nx + "books.sqlite3.backups/y.sqlite3"), dir.file("books.sqlite3.backups/y.sqlite3")},
        {"restore through a missing folder as the recent list", "restore_backup",
         {{"backupPath", backup}, {"newPath", via_nx + "data/recent.json"}}, unresolved(via_nx + "data/recent.json"),
         ""},
        {"new through a missing folder", "db_switch", {{"mode", "new"}, {"path", via_nx + "data/new.sqlite3"}},
         unresolved(via_nx + "data/new.sqlite3"), data + "/new.sqlite3"},
        {"saveas whose backups folder is a link to the earlier folder of books.sqlite3", "db_switch",
         {{"mode", "saveas"}, {"path", dir.file("linked.sqlite3")}}, shared_backups(dir.file("linked.sqlite3"), books),
         dir.file("linked.sqlite3")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app->failure(c.command, c.args), c.answer) << c.label;
        if (!c.made.empty()) {
            EXPECT_FALSE(exists(c.made)) << c.label;
        }
    }
    // The genuine copies are all there, nothing went into either backups folder or the data folder.
    EXPECT_EQ(app->value("db_path"), books);
    EXPECT_EQ(folder_names(dir.file("books.backups")), genuine);
    EXPECT_EQ(folder_names(dir.file("books.sqlite3.backups")), Names{today_copy()});
    EXPECT_EQ(folder_names(data), data_before);
}

// A file that already shares its backups folder with another data file opens, but makes no copy there
// and prunes none of the other file's; its failed backup is answered.
TEST_F(HostileInputPaths, AFileSharingItsBackupsFolderPrunesNoneOfTheOthersCopies) {
    const Names genuine = earlier_copies(dir.file("books.backups"), backup);
    fs::copy_file(books, dir.file("books"));
    ASSERT_TRUE(app->call("db_switch", {{"mode", "open"}, {"path", dir.file("books")}}).ok);
    const std::string refusal = "The backups folder of " + dir.file("books") + " also holds the copies of the data "
                                "file " + books + ", so no copy is made there: its pruning would delete them. Give "
                                "the file another name to make its copies.";
    EXPECT_EQ(app->failure("ensure_daily_backup"), refusal);
    EXPECT_EQ(app->failure("pre_import_backup"), refusal);
    EXPECT_EQ(folder_names(dir.file("books.backups")), genuine);
}

// Backups folders of two data files that are links to one folder (kept on another disk, say): the copies
// have the same names there, so neither a copy nor a file is made whose pruning would delete the other's.
TEST_F(HostileInputPaths, BackupsFoldersLinkedToOneFolderAreNotShared) {
    const std::string shared = dir.file("shared"), other = dir.file("other.sqlite3"), mine = dir.file("mine.sqlite3");
    fs::create_directories(shared);
    const Names genuine = earlier_copies(shared, backup);
    fs::remove_all(other + ".backups");
    fs::create_directory_symlink(shared, other + ".backups");
    fs::create_directory_symlink(shared, mine + ".backups");
    EXPECT_EQ(app->failure("db_switch", {{"mode", "saveas"}, {"path", mine}}), shared_backups(mine, other));
    EXPECT_FALSE(exists(mine));
    make_books(mine);
    ASSERT_TRUE(app->call("db_switch", {{"mode", "open"}, {"path", mine}}).ok);
    const std::string refusal = "The backups folder of " + mine + " also holds the copies of the data file " + other +
                                ", so no copy is made there: its pruning would delete them. Give the file another "
                                "name to make its copies.";
    EXPECT_EQ(app->failure("ensure_daily_backup"), refusal);
    EXPECT_EQ(app->failure("pre_import_backup"), refusal);
    EXPECT_EQ(folder_names(shared), genuine);
}

// What lies beside a data file or its backups folder, as people keep them: copies of the file under the names
// people give them, a folder with spaces and letters beyond ASCII, a link to the file, two files opened in turn,
// a file moved or copied with its backups folder, and files in two folders whose backups folders are links to
// one folder. Each data file is opened in turn and asked for its day's copy and a pre-import copy: it makes
// them in its own folder, whose mark names it, or is refused with the name of the file whose folder it is; the
// copies beside are never written, and no file's genuine copies are lost.
TEST(HostileInputPathsBeside, EachDataFileKeepsItsOwnBackupsWhateverLiesBesideIt) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string label;
        Names opened;   // data files opened in turn, the first at start
        Names copies;   // copies of the first made beside, never to change
        Pairs links;    // link, what it leads to
        Pairs marks;    // backups folder, data file its mark names (an earlier place of the file)
        std::string refused;  // the opened file whose folder is another's, refused naming the first
        std::string taken_mark = {};  // a backups folder where a folder stands in the mark's place
    };
    const Case cases[] = {
        {"a copy named .bak", {"books.sqlite3"}, {"books.sqlite3.bak"}, {}, {}, ""},
        {"a copy named .old", {"books.sqlite3"}, {"books.sqlite3.old"}, {}, {}, ""},
        {"a copy named .orig", {"books.sqlite3"}, {"books.sqlite3.orig"}, {}, {}, ""},
        {"a copy named by its day", {"books.sqlite3"}, {"books.sqlite3.2024-12-01"}, {}, {}, ""},
        {"a copy as a file manager names it", {"books.sqlite3"}, {"books (copy).sqlite3"}, {}, {}, ""},
        {"spaces and letters beyond ASCII", {"Bücher 2025/Haus & Hof.sqlite3"}, {}, {}, {}, ""},
        {"spaces and letters beyond ASCII, with a copy", {"Bücher 2025/Haus & Hof.sqlite3"},
         {"Bücher 2025/Haus & Hof.sqlite3.bak"}, {}, {}, ""},
        {"a link to the file", {"desk/books.sqlite3"}, {"drive/books.sqlite3.old"},
         {{"desk/books.sqlite3", "drive/books.sqlite3"}}, {}, ""},
        {"two files in one folder opened in turn", {"home.sqlite3", "business.sqlite3", "home.sqlite3"}, {}, {}, {}, ""},
        {"a file moved with its backups folder", {"2025/books.sqlite3"}, {}, {},
         {{"2025/books.sqlite3.backups", "old place/books.sqlite3"}}, ""},
        {"a folder copied with a copy of the file", {"last year/books.sqlite3", "this year/books.sqlite3"}, {}, {},
         {{"this year/books.sqlite3.backups", "last year/books.sqlite3"}}, ""},
        {"backups folders of files in two folders linked to one folder", {"a/other.sqlite3", "b/mine.sqlite3"}, {},
         {{"a/other.sqlite3.backups", "disk/shared"}, {"b/mine.sqlite3.backups", "disk/shared"}}, {}, "b/mine.sqlite3"},
        {"a folder in the mark's place", {"books.sqlite3"}, {}, {}, {}, "", "books.sqlite3.backups"},
    };
    // One row at a time, so a row that stops short still lets the next one run.
    const auto check = [](const Case& c) {
        TempDir dir;
        for (const auto& [link, target] : c.links) {
            fs::create_directories(fs::path(dir.file(target)).parent_path());
            fs::create_directories(fs::path(dir.file(link)).parent_path());
            if (target.ends_with(".sqlite3")) make_books(dir.file(target));
            else fs::create_directories(dir.file(target));
            fs::create_symlink(dir.file(target), dir.file(link));
        }
        for (const auto& file : c.opened) {
            fs::create_directories(fs::path(dir.file(file)).parent_path());
            if (!exists(dir.file(file))) make_books(dir.file(file));
        }
        std::vector<std::pair<std::string, std::string>> copies;
        for (const auto& copy : c.copies) {
            fs::copy_file(dir.file(c.opened.front()), dir.file(copy));
            copies.emplace_back(dir.file(copy), read_file(dir.file(copy)));
        }
        for (const auto& [folder, owner] : c.marks)
            ASSERT_TRUE(files::write_owner_mark(dir.file(folder), {dir.file(owner), dir.file(owner)})) << c.label;
        if (!c.taken_mark.empty())
            fs::create_directories(dir.file(c.taken_mark) + "/" + std::string(files::kOwnerMarkName));

        std::map<std::string, Names> kept;  // each file's genuine copies, by its folder as the system names it
        auto app = std::make_unique<TestApp>(dir, c.opened.front());
        for (size_t i = 0; i < c.opened.size(); ++i) {
            const std::string file = dir.file(c.opened[i]);
            if (i > 0) {
                ASSERT_TRUE(app->call("db_switch", {{"mode", "open"}, {"path", file}}).ok) << c.label;
            }
            const std::string folder = fs::weakly_canonical(file + ".backups");
            if (c.opened[i] == c.refused) {
                const std::string refusal = "The backups folder of " + file + " also holds the copies of the data "
                                            "file " + dir.file(c.opened.front()) + ", so no copy is made there: its "
                                            "pruning would delete them. Give the file another name to make its copies.";
                EXPECT_EQ(app->failure("ensure_daily_backup"), refusal) << c.label;
                EXPECT_EQ(app->failure("pre_import_backup"), refusal) << c.label;
                EXPECT_EQ(app->failure("list_backups", {{"dbPath", file}}), refusal) << c.label;
                continue;
            }
            ASSERT_TRUE(app->call("ensure_daily_backup").ok) << c.label << ": " << app->failure("ensure_daily_backup");
            auto before_import = app->value("pre_import_backup");
            ASSERT_TRUE(before_import.is_string()) << c.label << ": " << before_import;
            // What it had from an earlier turn, its day's copy and the pre-import copy just made.
            Names own = kept[folder];
            own.push_back(today_copy());
            own.push_back(fs::path(before_import.get<std::string>()).filename());
            std::sort(own.begin(), own.end());
            own.erase(std::unique(own.begin(), own.end()), own.end());
            EXPECT_EQ(folder_names(folder), own) << c.label << ": " << file;
            Names listed;
            for (const auto& entry : app->value("list_backups", {{"dbPath", file}})) listed.push_back(entry["name"].get<std::string>());
            std::sort(listed.begin(), listed.end());
            EXPECT_EQ(listed, own) << c.label << ": " << file;
            // Where the mark cannot be written, the folder is the file's by its name, as one made before marks is.
            auto mark = files::read_owner_mark(file + ".backups");
            const bool markable = c.taken_mark.empty();
            EXPECT_EQ(mark ? mark->real_path : "", markable ? fs::canonical(file).string() : "") << c.label;
            EXPECT_EQ(mark ? mark->opened_as : "", markable ? file : "") << c.label;
            kept[folder] = own;
        }
        app.reset();
        for (const auto& [folder, own] : kept) EXPECT_EQ(folder_names(folder), own) << c.label << ": " << folder;
        for (const auto& [copy, bytes] : copies) {
            EXPECT_TRUE(read_file(copy) == bytes) << c.label << ": " << copy;
            EXPECT_FALSE(exists(copy + ".backups")) << c.label << ": " << copy;
        }
    };
    for (const auto& c : cases) check(c);
}

// A new file or a saved copy under any ordinary name beside a data file and its copies is made.
TEST_F(HostileInputPaths, NewFilesAndSavedCopiesTakeAnyOrdinaryNameBesideCopies) {
    struct Case {
        std::string label, mode, name, beside;  // beside: a copy of books.sqlite3 made first
    };
    const Case cases[] = {
        {"new beside its .old", "new", "taxes.sqlite3", "taxes.sqlite3.old"},
        {"save a copy beside its .bak", "saveas", "mine.sqlite3", "mine.sqlite3.bak"},
        {"save a copy named like a copy", "saveas", "books.sqlite3.orig", ""},
        {"new named as a file manager names a copy", "new", "books (copy).sqlite3", ""},
        {"save a copy named by its day", "saveas", "books.sqlite3.2024-12-01", ""},
    };
    for (const auto& c : cases) {
        if (!c.beside.empty()) fs::copy_file(books, dir.file(c.beside));
        const std::string path = dir.file(c.name);
        auto made = app->call("db_switch", {{"mode", c.mode}, {"path", path}});
        EXPECT_TRUE(made.ok) << c.label << ": " << made.text;
        EXPECT_EQ(app->value("db_path"), made.ok ? path : books) << c.label;
        EXPECT_TRUE(exists(path)) << c.label;
        if (made.ok) {
            ASSERT_TRUE(app->call("db_switch", {{"mode", "open"}, {"path", books}}).ok) << c.label;
        }
    }
}

// Two names of one file (hard links) are one file: a second window on the other name is refused, and this
// window does not open it again.
TEST_F(HostileInputPaths, ASecondNameOfTheOpenFileIsNotOpenedAgain) {
    const std::string alias = dir.file("alias.sqlite3");
    fs::create_hard_link(books, alias);
    TestApp second(dir, "alias.sqlite3");
    EXPECT_EQ(second.value("open_failure"), json::array({alias, std::string(files::kAlreadyOpen)}));
    EXPECT_EQ(app->failure("db_switch", {{"mode", "open"}, {"path", alias}}), std::string(files::kAlreadyCurrent));
    EXPECT_EQ(app->value("db_path"), books);
}

// The data folder holds the notes start-up acts on: no export goes there, under any name.
TEST_F(HostileInputPaths, NoExportGoesIntoTheDataFolder) {
    const std::string data = dir.file("data");
    const std::string refusal =
        "That file is in Brackwin's own folder " + data + ", where an export must not go. Choose another folder.";
    write_file(data + "/recent.json", json::array({books}).dump());
    const std::string recent_before = read_file(data + "/recent.json");
    for (const char* name : {"restore-in-progress", "recent.json", "varnel.sqlite3", "_recovery_scratch.sqlite3",
                             "notes.csv"}) {
        EXPECT_EQ(app->failure("write_text_file", {{"path", data + "/" + name}, {"contents", dir.path().string()}}),
                  refusal)
            << name;
    }
    EXPECT_EQ(folder_names(data), Names{"recent.json"});
    EXPECT_EQ(read_file(data + "/recent.json"), recent_before);
}

// Files that only look like the day's copies: named for days to come, for days
// no calendar has, or with no date at all. None is pruned, and none pushes a
// real copy out.
TEST_F(HostileInputPaths, OnlyCopiesOfPastDaysArePruned) {
    const std::string folder = dir.file("books.sqlite3.backups");
    Names kept{today_copy(), "varnel-2026-01-01.sqlite3", "varnel-2026-01-02.sqlite3", "varnel-2000-02-30.sqlite3",
               "varnel-2026-13-01.sqlite3", "varnel-abcdefghij.sqlite3",
               "varnel-2026-01-01-250000-before-import.sqlite3"};
    for (int day = 1; day <= 14; ++day) kept.push_back("varnel-9999-12-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + ".sqlite3");
    for (int second = 0; second < 5; ++second)
        kept.push_back("varnel-9999-01-01-00000" + std::to_string(second) + "-before-import.sqlite3");
    for (const auto& name : kept)
        if (name != today_copy()) fs::copy_file(backup, folder + "/" + name);
    ASSERT_TRUE(app->call("ensure_daily_backup").ok);
    auto before_import = app->value("pre_import_backup");
    ASSERT_TRUE(before_import.is_string()) << before_import;
    kept.push_back(fs::path(before_import.get<std::string>()).filename());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(folder_names(folder), kept);
}

// A restore note in the data folder names the one partial copy the restore
// made; a note naming anything else deletes nothing at the next start.
TEST(HostileInputPathsAtStart, ARestoreNoteDeletesOnlyThePartialCopyItsRestoreMade) {
    struct Case {
        std::string label, note;  // "@" stands for the folder of the case
        Names left;
    };
    const Names all{".victim.sqlite3.4242-1.partial", ".victim.sqlite3.4242-1.partial-journal",
                    ".victim.sqlite3.77-9.partial", "victim.sqlite3"};
    const Case cases[] = {
        {"a note naming only a target", "@/victim.sqlite3", all},
        {"a partial copy not beside its target", std::string("/elsewhere/victim.sqlite3\0", 26) + "@/.victim.sqlite3.4242-1.partial", all},
        {"a name the program never makes", std::string("@/victim.sqlite3") + '\0' + "@/.victim.sqlite3.mine.partial", all},
        {"the partial copy of its restore", std::string("@/victim.sqlite3") + '\0' + "@/.victim.sqlite3.4242-1.partial",
         {".victim.sqlite3.77-9.partial", "victim.sqlite3"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string folder = dir.file("elsewhere");
        fs::create_directories(folder);
        fs::create_directories(dir.file("data"));
        for (const auto& name : all) write_file(folder + "/" + name, "someone's file");
        std::string note = c.note;
        for (size_t at; (at = note.find('@')) != std::string::npos;) note.replace(at, 1, folder);
        write_file(dir.file("data/restore-in-progress"), note);
        TestApp app(dir);
        EXPECT_EQ(folder_names(folder), c.left) << c.label;
        EXPECT_FALSE(exists(dir.file("data/restore-in-progress"))) << c.label;
    }
}

// Names SQLite keeps for a data file's journals are refused at start, from
// VARNEL_DB and from the recent list, and the file stays as it was.
TEST(HostileInputPathsAtStart, JournalNamesAreNeverOpened) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        TempDir dir;
        const std::string named = dir.file(std::string("books.sqlite3") + suffix);
        make_books(named);
        const std::string bytes = read_file(named);
        {
            TestApp app(dir, fs::path(named).filename().string());
            EXPECT_EQ(app.value("open_failure"), json::array({named, side_refusal(named)})) << suffix;
        }
        EXPECT_EQ(read_file(named), bytes) << suffix;
        EXPECT_FALSE(exists(named + ".lock")) << suffix;

        // From the recent list it is passed over, and not offered again.
        const std::string good = dir.file("good.sqlite3");
        make_books(good);
        fs::create_directories(dir.file("data"));
        write_file(dir.file("data/recent.json"), json::array({named, good}).dump());
        {
            app::SetupInput input;
            input.data_dir = dir.path() / "data";
            auto states = app::setup_app(input);
            ASSERT_TRUE(states.ok()) << states.error();
            EXPECT_EQ(*states->db->path.lock(), good) << suffix;
        }
        EXPECT_EQ(read_file(named), bytes) << suffix;
        TestApp app(dir, "good.sqlite3");
        EXPECT_EQ(app.value("recent_files"), json::array({good})) << suffix;
    }
}

// A data file kept in a backups folder heads the recent list: start-up passes it over and says so, on
// standard error and to the page.
TEST(HostileInputPathsAtStart, AFileInABackupsFolderIsPassedOverWithAWord) {
    TempDir dir;
    const std::string books = dir.file("books.sqlite3"), kept = dir.file("books.sqlite3.backups/kept.sqlite3");
    make_books(books);
    fs::create_directories(dir.file("books.sqlite3.backups"));
    make_books(kept);
    fs::create_directories(dir.file("data"));
    write_file(dir.file("data/recent.json"), json::array({kept, books}).dump());
    app::SetupInput input;
    input.data_dir = dir.path() / "data";
    ::testing::internal::CaptureStderr();
    auto states = app::setup_app(input);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(states.ok()) << states.error();
    EXPECT_EQ(*states->db->path.lock(), books);
    EXPECT_NE(said.find("passed over the recent file " + kept + ": " + backups_refusal(books, "a data file") + "\n"),
              std::string::npos)
        << said;
    // The page hears it too, to say on screen; a start with nothing passed over has nothing to say.
    {
        TestApp app(std::move(*states));
        EXPECT_EQ(app.value("passed_over"), json::array({json::array({kept, backups_refusal(books, "a data file")})}));
    }
    TestApp plain(dir, "books.sqlite3");
    EXPECT_EQ(plain.value("passed_over"), json::array());
}

// A folder of the path swapped for a link to the backups folder between the
// check and the write sent exports there and left partial copies behind.
TEST_F(HostileInputPaths, AFolderSwappedForALinkMidWriteSendsNothingToTheBackups) {
    const std::string out = dir.file("out"), swap = dir.file("swap");
    const std::string folder = dir.file("books.sqlite3.backups");
    fs::create_directories(out);
    fs::create_directory_symlink(folder, swap);
    if (::renameat2(AT_FDCWD, out.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) != 0)
        GTEST_SKIP() << "no RENAME_EXCHANGE here";
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        while (!done) (void)::renameat2(AT_FDCWD, out.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
    });
    int written = 0;
    for (int i = 0; i < 300; ++i)
        written += app->call("write_text_file", {{"path", out + "/export" + std::to_string(i) + ".csv"}, {"contents", "a,b\n"}}).ok;
    done = true;
    swapper.join();
    EXPECT_EQ(folder_names(folder), Names{today_copy()});
    const std::string real = fs::is_symlink(out) ? swap : out;
    const Names exported = folder_names(real);
    EXPECT_EQ(exported.size(), static_cast<size_t>(written));
    for (const auto& name : exported) EXPECT_TRUE(name.starts_with("export") && name.ends_with(".csv")) << name;
}

}  // namespace
}  // namespace brackwin::testing
