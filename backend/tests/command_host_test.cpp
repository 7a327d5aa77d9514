// The command host as the page's tests use it: a separate process speaking JSON
// lines, choosing its data file the way start-up does.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <variant>

#include "base/text.hpp"
#include "file_support.hpp"
#include "files/backups.hpp"
#include "schema/migrations.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;

std::vector<json> run_host(const std::string& env, const std::vector<json>& requests,
                           const brackwin::testing::TempDir& dir) {
    const std::string in = dir.file("requests.jsonl"), out = dir.file("answers.jsonl");
    {
        std::ofstream f(in);
        for (const auto& r : requests) f << r.dump() << "\n";
    }
    const std::string cmd = env + " " + BRACKWIN_COMMAND_HOST + " < " + in + " > " + out + " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::vector<json> answers;
    std::ifstream f(out);
    std::string line;
    while (std::getline(f, line)) answers.push_back(json::parse(line));
    return answers;
}

// A data file made with our own SQL before the host starts.
void made_file(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A request, or a shell command that a process of its own runs once every earlier request is answered.
using Step = std::variant<json, std::string>;

std::vector<json> run_host_steps(const std::string& env, const std::vector<Step>& steps,
                                 const brackwin::testing::TempDir& dir) {
    const std::string script = dir.file("steps.sh"), out = dir.file("answers.jsonl");
    {
        std::ofstream f(script);
        f << "{\n";
        size_t asked = 0;
        for (const auto& step : steps) {
            if (const json* request = std::get_if<json>(&step)) {
                f << "printf '%s\\n' '" << request->dump() << "'\n";
                ++asked;
                continue;
            }
            // Waits on the answers themselves, never on a clock.
            f << "while [ \"$(wc -l < '" << out << "')\" -lt " << asked << " ]; do sleep 0.02; done\n"
              << std::get<std::string>(step) << "\n";
        }
        f << "} | " << env << " " << BRACKWIN_COMMAND_HOST << " > '" << out << "' 2>/dev/null\n";
    }
    { std::ofstream touch(out); }
    EXPECT_EQ(std::system(("sh '" + script + "'").c_str()), 0);
    std::vector<json> answers;
    std::ifstream f(out);
    for (std::string line; std::getline(f, line);) answers.push_back(json::parse(line));
    return answers;
}

std::string query_one(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string value = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) value = sqlite3_errmsg(db);
        else if (sqlite3_step(stmt) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        else value = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return value;
}

// Another computer's copy renamed over the open data file (a sync client's way), by a process of its
// own: nothing more is written to either file, the window's rows are kept in a file of their own beside
// it, and the file now at the path opens whole, with all its rows, in this program and in SQLite.
TEST(CommandHost, ADataFileReplacedAtItsPathWhileOpen) {
    auto request = [](const std::string& cmd, json args) { return json{{"cmd", cmd}, {"args", args}}; };
    auto sql = [](const std::string& text) { return json{{"sql", text}, {"params", json::array()}}; };
    std::string rows = "INSERT INTO t VALUES (1)";
    for (int i = 2; i <= 21; ++i) rows += ", (" + std::to_string(i) + ")";
    const json write = request("db_run", sql(rows));
    const json read = request("db_query", sql("SELECT count(*) AS n FROM t"));
    struct Case {
        std::string name;
        std::vector<json> after;  // requests after the rename; the host then closes
        size_t refused;           // how many of them are refused
        std::string how = "mv";   // "cp": copied over in place, the same inode with other contents
        bool importing = false;   // the rename comes while an import reads its statement, itself refused
    };
    const Case cases[] = {
        {"a write after the rename", {write, read}, 2},
        {"closing after the rename", {}, 0},
        {"a write after a copy over it", {write, read}, 2, "cp"},
        {"closing after a copy over it", {}, 0, "cp"},
        {"an import reading its statement during the rename", {read}, 2, "mv", true},
        {"an import reading its statement during a copy over it", {read}, 2, "cp", true},
    };
    // Long enough to read that the rename, made once the import has begun, comes before the import is done.
    std::string statement = "!Type:Bank\n";
    for (int i = 0; i < 300000; ++i) statement += "D01/02/2020\nT-1.00\nPShop " + std::to_string(i) + "\n^\n";
    for (const auto& c : cases) {
        brackwin::testing::TempDir dir;
        const std::string books = dir.file("books.sqlite3"), other = dir.file("other.sqlite3");
        made_file(books, "CREATE TABLE t(x); PRAGMA user_version = 15;");
        made_file(other, "PRAGMA journal_mode = WAL; CREATE TABLE t(x); CREATE TABLE u(y); "
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                         "INSERT INTO u SELECT i FROM n; PRAGMA user_version = 15;");
        std::vector<Step> steps = {write};
        if (c.importing) {
            std::ofstream(dir.file("statement.qif")) << statement;
            steps.push_back(request("import_stage_file", {{"path", dir.file("statement.qif")}}));
        }
        steps.emplace_back(std::in_place_type<std::string>, c.how + " '" + other + "' '" + books + "'");
        steps.insert(steps.end(), c.after.begin(), c.after.end());
        const std::string env = "XDG_DATA_HOME=" + dir.file("xdg") + " VARNEL_DB='" + books + "'";
        // The import's first event, that it has begun reading, is what the rename waits on; the events go.
        std::vector<json> answers;
        for (auto& line : run_host_steps(env, steps, dir))
            if (!line.contains("event")) answers.push_back(std::move(line));
        ASSERT_EQ(answers.size(), (c.importing ? 2 : 1) + c.after.size()) << c.name;
        EXPECT_EQ(answers[0], json({{"ok", {{"changes", 21}, {"lastId", 21}}}})) << c.name;

        std::vector<std::string> kept, logs_aside;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("books (kept ")) kept.push_back(entry.path().string());
            if (name.starts_with("books.sqlite3-wal (set aside ")) logs_aside.push_back(entry.path().string());
        }
        std::string said;
        if (c.how == "cp") {
            // The file the window's changes belong to is gone: nothing is kept, and nothing merged; the
            // changes still in its log are set aside.
            EXPECT_TRUE(kept.empty()) << c.name;
            ASSERT_EQ(logs_aside.size(), 1u) << c.name;
            said = "The data file " + books + " was written in place by another program while it was open (another "
                   "file copied over it, or a program writing it without SQLite's locks), so Brackwin writes nothing "
                   "more to it and leaves it as it now is. This window's changes that were not yet in the file were "
                   "not written into it: they are set aside as " + logs_aside[0] + ". Open " + books +
                   " again to see the file now there.";
            for (size_t i = 1; i <= c.refused; ++i) EXPECT_EQ(answers[i], json({{"err", said}})) << c.name;
        }
        if (c.how == "cp") kept.push_back(other);  // the copy's source stands in for the checks below
        ASSERT_EQ(kept.size(), 1u) << c.name;
        const std::string message =
            "The data file " + books + " was replaced at its path by another file (a sync client, a file manager or a "
            "restore tool put it there), so Brackwin writes nothing more to it. This window's books, with every change "
            "made in it, were kept in " + kept[0] + ". Open " + books + " again to see the file now there, or open " +
            kept[0] + " to go on with this window's books.";
        if (c.how == "mv") {
            for (size_t i = 1; i <= c.refused; ++i) EXPECT_EQ(answers[i], json({{"err", message}})) << c.name;
            said = message;
        }
        EXPECT_EQ(query_one(kept[0], "SELECT count(*) FROM t"), c.how == "mv" ? "21" : "0") << c.name;
        // Nothing of the old file is left under the path's name for the next open to merge.
        EXPECT_FALSE(std::filesystem::exists(books + "-wal")) << c.name;
        EXPECT_EQ(query_one(books, "PRAGMA quick_check"), "ok") << c.name;
        EXPECT_EQ(query_one(books, "SELECT count(*) FROM u"), "5000") << c.name;
        const auto reopened = run_host_steps(env, {read, request("db_query", sql("SELECT count(*) AS n FROM u")),
                                                   request("file_notes", json::object()),
                                                   request("recent_files", json::object())}, dir);
        ASSERT_EQ(reopened.size(), 4u) << c.name;
        EXPECT_EQ(reopened[0], json({{"ok", {{{"n", 0}}}}})) << c.name;
        EXPECT_EQ(reopened[1], json({{"ok", {{{"n", 5000}}}}})) << c.name;
        // A file let go as the window closed, with nobody to read it then, or let go while open and not acted on
        // before the quit, is told by the next start.
        const json notes = json::array({{{"message", said}, {"path", books}, {"kept", c.how == "mv" ? kept[0] : ""},
                                         {"aside", c.how == "cp" ? logs_aside[0] : ""}, {"letGo", false},
                                         {"waiting", true}}});
        EXPECT_EQ(reopened[2], json({{"ok", notes}})) << c.name;
        // The window's books are a choice away in the File menu.
        EXPECT_EQ(reopened[3], json({{"ok", c.how == "mv" ? json::array({kept[0]}) : json::array()}})) << c.name;
    }
}

// A touch, or a tool that sets the data file's times back, leaves the window's own file in place: its
// writes go on, and the changes still in its log stay the file's.
TEST(CommandHost, ADataFileTouchedWhileOpenIsWrittenOn) {
    auto sql = [](const std::string& text) { return json{{"cmd", "db_run"}, {"args", {{"sql", text}, {"params", json::array()}}}}; };
    brackwin::testing::TempDir dir;
    const std::string books = dir.file("books.sqlite3");
    made_file(books, "CREATE TABLE t(x); PRAGMA user_version = 15;");
    const std::string env = "XDG_DATA_HOME=" + dir.file("xdg") + " VARNEL_DB='" + books + "'";
    const auto answers = run_host_steps(
        env, {sql("INSERT INTO t VALUES (1)"), std::string("touch -d '2001-02-03 04:05:06' '" + books + "'"),
              sql("INSERT INTO t VALUES (2)"), std::string("touch '" + books + "'"), sql("INSERT INTO t VALUES (3)")},
        dir);
    const json one = json({{"ok", {{"changes", 1}, {"lastId", 1}}}});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], one);
    EXPECT_EQ(answers[1], json({{"ok", {{"changes", 1}, {"lastId", 2}}}}));
    EXPECT_EQ(answers[2], json({{"ok", {{"changes", 1}, {"lastId", 3}}}}));
    EXPECT_EQ(query_one(books, "SELECT count(*) FROM t"), "3");
}

TEST(CommandHost, AnswersTheSqlAndDataFileCommands) {
    brackwin::testing::TempDir dir;
    auto q = [](const std::string& sql, json params = json::array()) { return json{{"sql", sql}, {"params", params}}; };
    const std::vector<json> requests = {
        {{"cmd", "db_path"}},
        {{"cmd", "open_failure"}},
        // Only the program's own migrations run; the table is made beforehand instead.
        {{"cmd", "db_migrate"}, {"args", {{"sql", "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)"}, {"version", 15}}}},
        {{"cmd", "meta_set"}, {"args", {{"key", "base_currency"}, {"value", "EUR"}}}},
        {{"cmd", "db_exec"}, {"args", {{"sql", "CREATE TEMP TABLE x (a); INSERT INTO x VALUES (1)"}}}},
        {{"cmd", "db_run"}, {"args", q("INSERT INTO x VALUES (?)", {2})}},
        {{"cmd", "db_batch"}, {"args", {{"stmts", {q("INSERT INTO x VALUES (3)")}}}}},
        {{"cmd", "db_query"}, {"args", q("SELECT sum(a) AS s, (SELECT value FROM meta) AS m FROM x")}},
        {{"cmd", "meta_del"}, {"args", {{"key", "base_currency"}}}},
        {{"cmd", "db_run"}, {"args", q("DELETE FROM meta")}},
        {{"cmd", "no_such"}},
    };
    const std::string data_file = dir.file("books.sqlite3");
    made_file(data_file, "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT); PRAGMA user_version = 15;");
    auto answers = run_host("XDG_DATA_HOME=" + dir.path().string() + " VARNEL_DB=" + data_file, requests, dir);
    const std::vector<json> expected = {
        {{"ok", data_file}},
        {{"ok", nullptr}},
        {{"err", "SQL rejected: the text of migration 15 is not the one this program ships"}},
        {{"ok", nullptr}},
        {{"ok", nullptr}},
        {{"ok", {{"changes", 1}, {"lastId", 2}}}},
        {{"ok", nullptr}},
        {{"ok", json::array({{{"m", "EUR"}, {"s", 6}}})}},
        {{"ok", nullptr}},
        {{"err", "SQL rejected: mutate meta via typed commands only"}},
        {{"err", "Command no_such not found"}},
    };
    EXPECT_EQ(answers, expected);
}

// Every line is answered, one of white space alone too: the client waits for it.
TEST(CommandHost, AnswersEveryLine) {
    brackwin::testing::TempDir dir;
    const std::string in = dir.file("lines.txt"), out = dir.file("answers.txt");
    std::ofstream(in) << "  \t \n\n{\"cmd\":\"db_path\"}\n[1]\n";
    const std::string cmd = "XDG_DATA_HOME=" + dir.path().string() + " VARNEL_DB=" + dir.file("b.sqlite3") + " " +
                            BRACKWIN_COMMAND_HOST + " < " + in + " > " + out + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<json> answers;
    std::ifstream f(out);
    for (std::string line; std::getline(f, line);) answers.push_back(json::parse(line));
    ASSERT_EQ(answers.size(), 4u);
    for (size_t i : {0u, 1u, 3u}) EXPECT_TRUE(answers[i].contains("err")) << answers[i];
    EXPECT_EQ(answers[2], json({{"ok", dir.file("b.sqlite3")}}));
}

// Clients match answers to requests by their order: a task that ends after a later request's
// answer was ready still answers first.
TEST(CommandHost, AnswersInTheOrderOfTheRequests) {
    brackwin::testing::TempDir dir;
    const std::string data_file = dir.file("books.sqlite3");
    const std::string missing = dir.file("missing.qif");
    const std::vector<json> requests = {
        {{"cmd", "import_stage_file"}, {"args", {{"path", missing}}}},
        {{"cmd", "no_such"}},
        {{"cmd", "db_path"}},
    };
    std::vector<json> answers;
    for (auto& line : run_host("XDG_DATA_HOME=" + dir.path().string() + " VARNEL_DB=" + data_file, requests, dir))
        if (!line.contains("event")) answers.push_back(std::move(line));
    ASSERT_EQ(answers.size(), 3u);
    ASSERT_TRUE(answers[0].contains("err")) << answers[0];
    EXPECT_NE(answers[0]["err"].get<std::string>().find("No such file"), std::string::npos) << answers[0];
    EXPECT_EQ(answers[1], (json{{"err", "Command no_such not found"}}));
    EXPECT_EQ(answers[2], (json{{"ok", data_file}}));
}

TEST(CommandHost, UsesTheDataFolderWithoutVarnelDb) {
    brackwin::testing::TempDir dir;
    auto answers = run_host("env -u VARNEL_DB XDG_DATA_HOME=" + dir.path().string(), {{{"cmd", "db_path"}}}, dir);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["ok"], (dir.path() / "com.brackwin.app" / "varnel.sqlite3").string());
}

TEST(CommandHost, AnswersTheFileAndBackupCommands) {
    using brackwin::testing::read_file;
    brackwin::testing::TempDir dir;
    const std::string books = dir.file("books.sqlite3");
    const std::string copy = dir.file("copy.sqlite3");
    const std::string restored = dir.file("restored.sqlite3");
    const std::string daily = dir.file("books.sqlite3.backups/varnel-" + brackwin::files::today_utc_date() + ".sqlite3");
    auto request = [](const std::string& cmd, json args = json::object()) { return json{{"cmd", cmd}, {"args", args}}; };
    made_file(books, "CREATE TABLE t(x); INSERT INTO t VALUES (1); PRAGMA user_version = 15;");
    const std::vector<json> requests = {
        request("db_path"),
        request("ensure_daily_backup"),
        request("pre_import_backup"),
        request("list_backups", {{"dbPath", books}}),
        request("db_switch", {{"mode", "bogus"}, {"path", books}}),
        request("db_switch", {{"mode", "saveas"}, {"path", copy}}),
        request("db_path"),
        request("recent_files"),
        request("restore_backup", {{"backupPath", daily}, {"newPath", restored}}),
        request("open_failure"),
        request("db_query", {{"sql", "SELECT x FROM t"}, {"params", json::array()}}),
        request("write_text_file", {{"path", dir.file("out.csv")}, {"contents", "x\n1\n"}}),
        request("db_switch", {{"mode", "open"}}),
    };
    const auto answers =
        run_host("XDG_DATA_HOME=" + dir.file("xdg") + " VARNEL_DB=" + books, requests, dir);
    ASSERT_EQ(answers.size(), requests.size());

    EXPECT_EQ(answers[0], json({{"ok", books}}));
    EXPECT_EQ(answers[1], json({{"ok", nullptr}}));
    const std::string before_import = answers[2]["ok"];
    EXPECT_TRUE(before_import.ends_with("-before-import.sqlite3")) << before_import;
    ASSERT_EQ(answers[3]["ok"].size(), 2u) << answers[3];
    EXPECT_EQ(answers[3]["ok"][0]["path"], before_import);
    EXPECT_EQ(answers[3]["ok"][1]["path"], daily);
    EXPECT_EQ(answers[3]["ok"][1]["integrity"], "ok");
    EXPECT_EQ(answers[4], json({{"err", "A file with that name already exists. Choose a new name."}}));
    EXPECT_EQ(answers[5], json({{"ok", nullptr}}));
    EXPECT_EQ(answers[6], json({{"ok", copy}}));
    EXPECT_EQ(answers[7], json({{"ok", {copy}}}));
    EXPECT_EQ(answers[8], json({{"ok", nullptr}}));
    EXPECT_EQ(answers[9], json({{"ok", nullptr}}));
    EXPECT_EQ(answers[10], json({{"ok", {{{"x", 1}}}}}));
    EXPECT_EQ(answers[11], json({{"ok", nullptr}}));
    EXPECT_EQ(read_file(dir.file("out.csv")), "x\n1\n");
    EXPECT_EQ(answers[12],
              json({{"err", "invalid args `path` for command `db_switch`: command db_switch missing required key path"}}));
    // Start-up with VARNEL_DB does not list its file; the switches do.
    EXPECT_EQ(json::parse(read_file(dir.file("xdg/com.brackwin.app/recent.json"))), json({restored, copy}));
}

}  // namespace

// The data file moved away while open (to the Trash, to another folder) with nothing put in its place: the
// window goes on writing it where it now is, and as it closes, or another file is opened, the log SQLite
// keeps under the path's name is emptied into it, so a file put at the path later gets nothing of it.
TEST(CommandHost, ADataFileMovedAwayWhileOpenTakesItsLogAlong) {
    auto sql = [](const std::string& cmd, const std::string& text) {
        return json{{"cmd", cmd}, {"args", {{"sql", text}, {"params", json::array()}}}};
    };
    const json write = sql("db_run", "INSERT INTO t VALUES (1), (2), (3)");
    struct Case {
        std::string name;
        bool begins;    // a transaction is begun before the move, and never committed
        bool switches;  // another file is opened after the write
        std::string rows_kept;
    };
    const Case cases[] = {
        {"closing", false, false, "6"},
        {"opening another file", false, true, "6"},
        {"closing with a transaction open", true, false, "3"},
    };
    for (const auto& c : cases) {
        brackwin::testing::TempDir dir;
        const std::string books = dir.file("books.sqlite3"), second = dir.file("second.sqlite3");
        const std::string moved = dir.file("Trash/books.sqlite3");
        made_file(books, "CREATE TABLE t(x); PRAGMA user_version = 15;");
        made_file(second, "CREATE TABLE t(x); PRAGMA user_version = 15;");
        const std::string move = "mkdir '" + dir.file("Trash") + "' && mv '" + books + "' '" + moved + "'";
        std::vector<Step> steps = {write, move, write};
        if (c.begins) steps.insert(steps.begin() + 1, sql("db_exec", "BEGIN"));
        if (c.switches) steps.insert(steps.end(), json{{"cmd", "db_switch"}, {"args", {{"mode", "open"}, {"path", second}}}});
        const std::string env = "XDG_DATA_HOME=" + dir.file("xdg") + " VARNEL_DB='" + books + "'";
        const auto answers = run_host_steps(env, steps, dir);
        ASSERT_EQ(answers.size(), steps.size() - 1) << c.name;
        for (const auto& answer : answers) EXPECT_TRUE(answer.contains("ok")) << c.name << answer;
        EXPECT_EQ(query_one(moved, "SELECT count(*) FROM t"), c.rows_kept) << c.name;
        EXPECT_FALSE(std::filesystem::exists(books + "-wal")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(books + "-shm")) << c.name;
        made_file(books, "PRAGMA journal_mode = WAL; CREATE TABLE u(y); INSERT INTO u VALUES (1);");
        EXPECT_EQ(query_one(books, "SELECT count(*) FROM u"), "1") << c.name;
        EXPECT_EQ(query_one(books, "PRAGMA quick_check"), "ok") << c.name;
    }
}


// Another version of the same books copied back over the open file in place (`cp` of yesterday's copy, a
// sync client writing in place), with the size and header the file has: it is noticed before the next
// write and let go, the window's log set aside rather than merged into it. A program that writes the open
// file through SQLite's locks (a script, a database browser), there with a table of its own, is no copy:
// the window goes on, and sees what the other program wrote.
TEST(CommandHost, ADataFileWrittenInPlaceWhileOpen) {
    auto sql = [](const std::string& cmd, const std::string& text) {
        return json{{"cmd", cmd}, {"args", {{"sql", text}, {"params", json::array()}}}};
    };
    struct Case {
        std::string name;
        Step meanwhile;  // run with the window open, after its morning's edit: a shell command, or a request
        bool let_go;
        int rows = 3;    // in t at the end, when the file is not let go
    };
    // The program's own writes into the file: a change large enough for SQLite to copy its log into it.
    const json own_checkpoint = sql("db_exec", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                                               "i < 40000) INSERT INTO t SELECT hex(zeroblob(100)) || i FROM n");
    auto shell = [](std::string command) { return Step(std::in_place_type<std::string>, std::move(command)); };
    const Case cases[] = {
        {"yesterday's copy put back with cp", shell("cp '{copy}' '{books}'"), true},
        {"a database browser adding a table",
         shell("sqlite3 '{books}' 'CREATE TABLE theirs(z); PRAGMA wal_checkpoint;' > /dev/null"), false},
        {"a script adding a row",
         shell("sqlite3 '{books}' 'INSERT INTO t VALUES (7); PRAGMA wal_checkpoint;' > /dev/null"), false, 4},
        {"a touch", shell("touch '{books}'"), false},
        {"a sync client reading it", shell("cat '{books}' > '{copy}.read'"), false},
        {"the program's own checkpoint", own_checkpoint, false, 40003},
    };
    for (const auto& c : cases) {
        brackwin::testing::TempDir dir;
        const std::string books = dir.file("books.sqlite3"), copy = dir.file("books (copy).sqlite3");
        made_file(books, "PRAGMA journal_mode = WAL; CREATE TABLE t(x); CREATE TABLE b(balance); "
                         "INSERT INTO b VALUES (3000.07); PRAGMA user_version = 15;");
        std::filesystem::copy_file(books, copy);
        Step meanwhile = c.meanwhile;
        if (auto* other = std::get_if<std::string>(&meanwhile))
            for (const auto& [from, to] : {std::pair{std::string("{copy}"), copy}, std::pair{std::string("{books}"), books}})
                for (size_t at; (at = other->find(from)) != std::string::npos;) other->replace(at, from.size(), to);
        const std::string env = "XDG_DATA_HOME=" + dir.file("xdg") + " VARNEL_DB='" + books + "'";
        // The morning's edit in the file (the window that made it closed), the afternoon's still in the log.
        const auto morning = run_host_steps(env, {sql("db_exec", "INSERT INTO t VALUES (1); UPDATE b SET balance = 3049.07")}, dir);
        EXPECT_EQ(morning, std::vector<json>({json({{"ok", nullptr}})})) << c.name;
        const std::vector<Step> steps = {
            sql("db_run", "INSERT INTO t VALUES (2)"),
            meanwhile,
            sql("db_run", "INSERT INTO t VALUES (3)"),
            sql("db_query", "SELECT count(*) AS n, (SELECT balance FROM b) AS b FROM t"),
        };
        std::vector<json> answers = run_host_steps(env, steps, dir);
        if (std::holds_alternative<json>(meanwhile) && answers.size() > 1) {
            EXPECT_TRUE(answers[1].contains("ok")) << c.name << answers[1];
            answers.erase(answers.begin() + 1);
        }
        ASSERT_EQ(answers.size(), 3u) << c.name;
        EXPECT_TRUE(answers[0].contains("ok")) << c.name << answers[0];
        if (!c.let_go) {
            EXPECT_TRUE(answers[1].contains("ok")) << c.name << answers[1];
            EXPECT_EQ(answers[2], json({{"ok", {{{"n", c.rows}, {"b", 3049.07}}}}})) << c.name;
            EXPECT_EQ(query_one(books, "SELECT count(*) FROM t"), std::to_string(c.rows)) << c.name;
            continue;
        }
        std::vector<std::string> logs_aside;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename().string().starts_with("books.sqlite3-wal (set aside "))
                logs_aside.push_back(entry.path().string());
        ASSERT_EQ(logs_aside.size(), 1u) << c.name;
        const std::string said =
            "The data file " + books + " was written in place by another program while it was open (another file "
            "copied over it, or a program writing it without SQLite's locks), so Brackwin writes nothing more to it "
            "and leaves it as it now is. This window's changes that were not yet in the file were not written into "
            "it: they are set aside as " + logs_aside[0] + ". Open " + books + " again to see the file now there.";
        EXPECT_EQ(answers[1], json({{"err", said}})) << c.name;
        EXPECT_EQ(answers[2], json({{"err", said}})) << c.name;
        // The copy is what the path holds, byte for byte: nothing of the window's log went into it.
        EXPECT_EQ(brackwin::testing::read_file(books), brackwin::testing::read_file(copy)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(books + "-wal")) << c.name;
        EXPECT_EQ(query_one(books, "SELECT count(*) FROM t"), "0") << c.name;
        EXPECT_EQ(query_one(books, "SELECT balance FROM b"), "3000.07") << c.name;
    }
}

// The program ends without closing, with rows in its log (a crash, a power cut: here the log as it stood
// then is put back after the window closed); while it is closed a sync client renames the other
// machine's version over the file. The next open never merges that log into the other version: it is
// set aside beside the file, and the user is told.
TEST(CommandHost, ALogLeftForAnotherFileIsSetAside) {
    auto sql = [](const std::string& cmd, const std::string& text) {
        return json{{"cmd", cmd}, {"args", {{"sql", text}, {"params", json::array()}}}};
    };
    struct Case {
        std::string name;
        bool renamed;          // the other version renamed over the file while the program was closed
        bool imports = false;  // a large import, which leaves WAL mode and comes back, committed before the rows
    };
    const Case cases[] = {
        {"a rename while closed", true},
        {"the same file after a crash", false},
        {"a rename while closed after a large import", true, true},
    };
    std::string statement = "!Account\nNChecking\nTBank\n^\n!Type:Bank\n";
    for (int i = 0; i < 6000; ++i) statement += "D01/02/2020\nT-1.00\nPShop " + std::to_string(i) + "\n^\n";
    for (const Case& c : cases) {
        brackwin::testing::TempDir dir;
        const std::string books = dir.file("books.sqlite3"), other = dir.file(".books.sqlite3.synctmp");
        const std::string env = "XDG_DATA_HOME=" + dir.file("xdg") + " VARNEL_DB='" + books + "'";
        made_file(books, c.imports ? "CREATE TABLE t(x);" : "CREATE TABLE t(x); PRAGMA user_version = 15;");
        if (c.imports) {
            std::vector<json> migrations;
            for (const auto& script : brackwin::schema::shipped_migrations())
                migrations.push_back({{"cmd", "db_migrate"}, {"args", {{"sql", script}, {"version", migrations.size() + 1}}}});
            for (const auto& answer : run_host(env, migrations, dir)) ASSERT_TRUE(answer.contains("ok")) << answer;
        }
        std::filesystem::copy_file(books, other);
        made_file(other, "INSERT INTO t VALUES (100), (101), (102)");
        const std::string log = dir.file("log-at-crash");
        // The import's events count among the lines: each request waits on its own answer.
        auto answered = [&](const std::string& word) {
            return Step(std::in_place_type<std::string>,
                        "until grep -q '\"" + word + "\"' '" + dir.file("answers.jsonl") + "'; do sleep 0.02; done");
        };
        // The file and its log as a crash would leave them (the clean close that follows copies the log in).
        const std::string file_at_crash = dir.file("file-at-crash");
        std::vector<Step> steps = {sql("db_run", "INSERT INTO t VALUES (1), (2), (3), (4)"), answered("lastId"),
                                   "cp -a '" + books + "' '" + file_at_crash + "' && cp -a '" + books + "-wal' '" + log + "'"};
        if (c.imports) {
            std::ofstream(dir.file("statement.qif")) << statement;
            steps.insert(steps.begin(), {json{{"cmd", "import_stage_file"}, {"args", {{"path", dir.file("statement.qif")}}}},
                                         answered("total"),
                                         json{{"cmd", "import_commit"}, {"args", {{"today", "2024-02-01"}}}},
                                         answered("batch")});
        }
        std::vector<json> first;
        for (auto& line : run_host_steps(env, steps, dir))
            if (!line.contains("event")) first.push_back(std::move(line));
        ASSERT_EQ(first.size(), c.imports ? 3u : 1u) << c.name;
        for (const auto& answer : first) ASSERT_TRUE(answer.contains("ok")) << c.name << answer;
        std::string crash = "cp --preserve=timestamps '" + file_at_crash + "' '" + books + "' && cp -a '" + log + "' '" + books + "-wal'";
        if (c.renamed) crash += " && mv '" + other + "' '" + books + "'";
        ASSERT_EQ(std::system(crash.c_str()), 0) << c.name;
        const auto answers = run_host_steps(
            env, {sql("db_query", "SELECT count(*) AS n FROM t"), json{{"cmd", "file_notes"}, {"args", json::object()}}},
            dir);
        ASSERT_EQ(answers.size(), 2u) << c.name;
        std::vector<std::string> logs_aside;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename().string().starts_with("books.sqlite3-wal (set aside "))
                logs_aside.push_back(entry.path().string());
        if (!c.renamed) {
            // The log is the file's own: merged as SQLite merges it.
            EXPECT_EQ(answers[0], json({{"ok", {{{"n", 4}}}}})) << c.name;
            EXPECT_EQ(answers[1], json({{"ok", json::array()}})) << c.name;
            EXPECT_TRUE(logs_aside.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(answers[0], json({{"ok", {{{"n", 3}}}}})) << c.name;
        ASSERT_EQ(logs_aside.size(), 1u) << c.name;
        const std::string said =
            "The data file " + books + " is not the file Brackwin last left at its path: another file was put there, "
            "or a copy whose size or time of change differs from the file's. The log of changes beside it was written "
            "for that file, so it was not merged into this one: it is set aside as " + logs_aside[0] + ".";
        EXPECT_EQ(answers[1], json({{"ok", {{{"message", said}, {"path", books}, {"kept", ""}, {"aside", logs_aside[0]},
                                             {"letGo", false}, {"waiting", true}}}}}))
            << c.name;
        EXPECT_EQ(query_one(books, "PRAGMA quick_check"), "ok") << c.name;
        EXPECT_EQ(brackwin::testing::read_file(logs_aside[0]), brackwin::testing::read_file(log)) << c.name;
    }
}

namespace {

json request(const std::string& cmd, json args = json::object()) { return json{{"cmd", cmd}, {"args", std::move(args)}}; }

json sql_request(const std::string& cmd, const std::string& text) {
    return request(cmd, {{"sql", text}, {"params", json::array()}});
}

// The host answers `requests`, then `while_open` runs (a shell command, beside the open file), then the host
// is killed as a power cut would end it, or, with `crash` false, reads the end of its input and quits.
std::vector<json> run_host_until(const std::string& env, const std::vector<json>& requests, const std::string& while_open,
                                 bool crash, const brackwin::testing::TempDir& dir) {
    const std::string script = dir.file("crash.sh"), out = dir.file("answers.jsonl"), fifo = dir.file("requests.fifo");
    {
        std::ofstream f(script);
        f << "rm -f '" << fifo << "'; mkfifo '" << fifo << "'\n"
          << env << " " << BRACKWIN_COMMAND_HOST << " < '" << fifo << "' > '" << out << "' 2>/dev/null &\n"
          << "host=$!\nexec 3> '" << fifo << "'\n";
        for (const auto& r : requests) f << "printf '%s\\n' '" << r.dump() << "' >&3\n";
        f << "while [ \"$(wc -l < '" << out << "')\" -lt " << requests.size() << " ]; do sleep 0.02; done\n"
          << while_open << "\n"
          << (crash ? "kill -9 $host\n" : "exec 3>&-\n") << "wait $host\nexit 0\n";
    }
    { std::ofstream touch(out); }
    EXPECT_EQ(std::system(("sh '" + script + "'").c_str()), 0);
    std::vector<json> answers;
    std::ifstream f(out);
    for (std::string line; std::getline(f, line);) answers.push_back(json::parse(line));
    return answers;
}

std::string env_for(const brackwin::testing::TempDir& dir, const std::string& books) {
    return "XDG_DATA_HOME='" + dir.file("xdg") + "' VARNEL_DB='" + books + "'";
}

std::vector<std::string> logs_set_aside(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find("-wal (set aside ") != std::string::npos)
            found.push_back(entry.path().string());
    return found;
}

}  // namespace

// The books folder copied whole, by hand or by a tool, after a crash or while the program has it open: a copy
// that keeps the file's size and time keeps its log too, and opens with every row.
TEST(CommandHost, ACopyOfTheBooksFolderKeepsTheRowsOfItsLog) {
    struct Case {
        std::string name;
        std::string copy;  // shell, in the test's folder: the folder "books" to "copy/books" (or in place)
        bool crash = true;
        bool while_open = false;
        int rows;          // in the copy's file as it opens
        bool aside = false;
    };
    const Case cases[] = {
        {"cp -a after a crash", "mkdir copy && cp -a books copy/", true, false, 25},
        {"cp -a while open", "mkdir copy && cp -a books copy/", false, true, 25},
        {"tar keeping attributes, after a crash",
         "tar --xattrs -cf books.tar books && mkdir copy && tar --xattrs -xf books.tar -C copy", true, false, 25},
        {"cp -r after a crash", "mkdir copy && cp -r books copy/", true, false, 25},
        {"mv after a crash", "mkdir copy && mv books copy/", true, false, 25},
        // Attributes kept but not the times: the program cannot tell, so the log is set aside, never lost.
        {"attributes kept without the times, after a crash",
         "mkdir copy && cp -r --preserve=xattr books copy/", true, false, 0, true},
        // Copied to a drive that keeps times less finely (and back): as faithful, at the precision it kept.
        {"times kept to 100 ns (NTFS), after a crash", "mkdir copy && cp -a books copy/ && coarsen 7", true, false, 25},
        {"times kept to 100 ns (NTFS), while open", "mkdir copy && cp -a books copy/ && coarsen 7", false, true, 25},
        {"times kept to the microsecond, after a crash", "mkdir copy && cp -a books copy/ && coarsen 6", true, false, 25},
        {"times kept to the microsecond, while open", "mkdir copy && cp -a books copy/ && coarsen 6", false, true, 25},
        {"times kept to the millisecond, after a crash", "mkdir copy && cp -a books copy/ && coarsen 3", true, false, 25},
        {"times kept to the second, while open", "mkdir copy && cp -a books copy/ && coarsen 0", false, true, 25},
        {"times kept to 2 s (FAT), after a crash", "mkdir copy && cp -a books copy/ && coarsen even", true, false, 25},
        // To the second, but not the file's second: another version.
        {"times kept to the second, ten seconds off, after a crash",
         "mkdir copy && cp -a books copy/ && coarsen 0 && touch -m -d @$(( $(stat -c %Y copy/books/books.sqlite3) - 10 )) "
         "copy/books/books.sqlite3",
         true, false, 0, true},
    };
    // The times of every file copied, cut to that many digits after the second (or to an even second).
    const std::string coarsen =
        "coarsen() { for f in copy/books/*; do t=$(stat -c %.9Y \"$f\"); s=${t%.*}; n=${t#*.}; "
        "case $1 in even) t=$(( s - s % 2 ));; 0) t=$s;; *) t=$s.$(printf %.$1s \"$n\");; esac; "
        "touch -m -d \"@$t\" \"$f\"; done; }; ";
    std::string rows = "INSERT INTO t VALUES ";
    for (int i = 1; i <= 25; ++i) rows += (i > 1 ? ",(" : "(") + std::to_string(i) + ")";
    for (const Case& c : cases) {
        brackwin::testing::TempDir dir;
        std::filesystem::create_directory(dir.file("books"));
        const std::string books = dir.file("books/books.sqlite3"), copied = dir.file("copy/books/books.sqlite3");
        made_file(books, "CREATE TABLE t(x); PRAGMA user_version = 15;");
        const std::string copy = coarsen + "cd '" + dir.path().string() + "' && " + c.copy;
        const auto first = run_host_until(env_for(dir, books), {sql_request("db_run", rows)},
                                          c.while_open ? copy : "", c.crash, dir);
        ASSERT_EQ(first.size(), 1u) << c.name;
        ASSERT_TRUE(first[0].contains("ok")) << c.name << first[0];
        if (!c.while_open) {
            ASSERT_EQ(std::system(copy.c_str()), 0) << c.name;
        }
        const auto answers = run_host(env_for(dir, copied),
                                      {sql_request("db_query", "SELECT count(*) AS n FROM t"), request("file_notes")}, dir);
        ASSERT_EQ(answers.size(), 2u) << c.name;
        EXPECT_EQ(answers[0], json({{"ok", {{{"n", c.rows}}}}})) << c.name;
        const auto aside = logs_set_aside(dir.file("copy/books"));
        ASSERT_EQ(aside.size(), c.aside ? 1u : 0u) << c.name << answers[1];
        if (!c.aside) {
            EXPECT_EQ(answers[1], json({{"ok", json::array()}})) << c.name;
            continue;
        }
        // The message offers the way back: a new file of the data file and the log, checked, with every row.
        ASSERT_EQ(answers[1]["ok"].size(), 1u) << c.name;
        EXPECT_EQ(answers[1]["ok"][0]["aside"], aside[0]) << c.name;
        const auto back = run_host(env_for(dir, copied), {request("rows_back_from_log", {{"aside", aside[0]}})}, dir);
        ASSERT_EQ(back.size(), 1u) << c.name;
        ASSERT_TRUE(back[0].contains("ok")) << c.name << back[0];
        const std::string made = back[0]["ok"];
        EXPECT_TRUE(made.starts_with(dir.file("copy/books/books (rows of the set-aside log "))) << made;
        EXPECT_EQ(query_one(made, "SELECT count(*) FROM t"), "25") << c.name;
        EXPECT_EQ(query_one(made, "PRAGMA integrity_check"), "ok") << c.name;
        EXPECT_FALSE(std::filesystem::exists(made + "-wal")) << c.name;
        EXPECT_TRUE(std::filesystem::exists(aside[0])) << c.name;
    }
}

// After a crash, an older copy put back over the file in place (the same inode): the log left for what the
// file held before is not merged into the copy; it is set aside, and the copy opens whole.
TEST(CommandHost, AnOlderCopyPutInPlaceAfterACrashDoesNotTakeTheLog) {
    brackwin::testing::TempDir dir;
    const std::string books = dir.file("books.sqlite3"), older = dir.file("books (copy).sqlite3");
    made_file(books,
              "CREATE TABLE t(x, account, date); CREATE INDEX t_account_date ON t(account, date); "
              "PRAGMA user_version = 15;");
    std::filesystem::copy_file(books, older);
    made_file(older, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                     "INSERT INTO t SELECT i, i % 7, printf('2024-%02d-01', 1 + i % 12) FROM n");
    std::string rows = "INSERT INTO t VALUES ";
    for (int i = 1; i <= 25; ++i) rows += (i > 1 ? ",(" : "(") + std::to_string(1000 + i) + ", 1, '2025-01-01')";
    const auto first = run_host_until(env_for(dir, books), {sql_request("db_run", rows)}, "", true, dir);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0].contains("ok")) << first[0];
    ASSERT_EQ(std::system(("cp '" + older + "' '" + books + "'").c_str()), 0);
    const auto answers =
        run_host(env_for(dir, books), {sql_request("db_query", "SELECT count(*) AS n FROM t"), request("file_notes")}, dir);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], json({{"ok", {{{"n", 200}}}}}));
    const auto aside = logs_set_aside(dir.path().string());
    ASSERT_EQ(aside.size(), 1u);
    const std::string said =
        "The data file " + books + " is not as Brackwin last left it: its size or time of change differs (another "
        "copy was put over it in place, or another program changed it or its time). The log of changes beside it was "
        "written for the file as Brackwin left it, so it was not merged into what the file holds now: it is set aside "
        "as " + aside[0] + ".";
    EXPECT_EQ(answers[1], json({{"ok", {{{"message", said}, {"path", books}, {"kept", ""}, {"aside", aside[0]},
                                         {"letGo", false}, {"waiting", true}}}}}));
    EXPECT_EQ(query_one(books, "PRAGMA integrity_check"), "ok");
}

// A note left for the next start waits until the user has read and dismissed it (or opened a file it names):
// a start refused as already open and a start closed unread leave it, and a quit with a file let go while open
// and not acted on leaves one. Its paths are in the form the messages show them, whatever the folder's name.
TEST(CommandHost, ANoteForTheNextStartWaitsUntilItIsRead) {
    struct Case {
        std::string folder;
        bool let_go_while_open;  // else let go as the host quits
    };
    const Case cases[] = {{"books", true}, {"books", false}, {"caf\xe9", true}, {"caf\xe9", false}};
    for (const Case& c : cases) {
        const std::string name = brackwin::text::display_form(c.folder) + (c.let_go_while_open ? " while open" : " at quit");
        brackwin::testing::TempDir dir;
        std::filesystem::create_directory(dir.file(c.folder));
        const std::string books = dir.file(c.folder + "/books.sqlite3"), other = dir.file(c.folder + "/other.sqlite3");
        made_file(books, "CREATE TABLE t(x); PRAGMA user_version = 15;");
        made_file(other, "CREATE TABLE t(x); PRAGMA user_version = 15;");
        const std::string env = env_for(dir, books);
        // Another file renamed over the open one; while open, the next command sees it and is refused. Then a
        // quit with no other action.
        std::string rename = "mv '" + other + "' '" + books + "'";
        if (c.let_go_while_open)
            rename += " && printf '%s\\n' '" + sql_request("db_query", "SELECT 1 AS x").dump() +
                      "' >&3 && while [ \"$(wc -l < '" + dir.file("answers.jsonl") + "')\" -lt 2 ]; do sleep 0.02; done";
        const auto first = run_host_until(env, {sql_request("db_run", "INSERT INTO t VALUES (1)")}, rename, false, dir);
        ASSERT_EQ(first.size(), c.let_go_while_open ? 2u : 1u) << name;
        if (c.let_go_while_open) {
            ASSERT_TRUE(first[1].contains("err")) << name << first[1];
        }
        // A second start refused as already open, while another host holds the file: it shows the note too.
        const std::string refused = dir.file("refused.jsonl");
        const auto holding = run_host_until(
            env, {request("db_path")},
            env + " " + BRACKWIN_COMMAND_HOST + " > '" + refused + "' 2>/dev/null <<'EOF'\n" +
                request("open_failure").dump() + "\n" + request("file_notes").dump() + "\nEOF",
            false, dir);
        ASSERT_EQ(holding.size(), 1u) << name;
        const std::string refused_said = brackwin::testing::read_file(refused);
        EXPECT_NE(refused_said.find("already open"), std::string::npos) << name;
        EXPECT_NE(refused_said.find("\"waiting\":true"), std::string::npos) << name << refused_said;
        // Two starts that show it and are closed unread, then one that dismisses it, then one with nothing to say.
        std::string message;
        for (int start = 0; start < 2; ++start) {
            const auto notes = run_host(env, {request("file_notes")}, dir);
            ASSERT_EQ(notes.size(), 1u) << name;
            ASSERT_EQ(notes[0]["ok"].size(), 1u) << name << " start " << start << notes[0];
            const json& note = notes[0]["ok"][0];
            if (start == 0) message = note["message"];
            EXPECT_EQ(note["message"], message) << name;
            if (c.let_go_while_open) {
                EXPECT_EQ(note["message"], first[1]["err"]) << name;
            }
            EXPECT_EQ(note["path"], brackwin::text::display_form(books)) << name;
            EXPECT_EQ(note["waiting"], true) << name;
        }
        EXPECT_EQ(run_host(env, {request("dismiss_file_note", {{"message", message}})}, dir).size(), 1u);
        EXPECT_EQ(run_host(env, {request("file_notes")}, dir), std::vector<json>{json({{"ok", json::array()}})}) << name;
    }
}

// A log set aside at open is had back only with the file it was written for: after the books have been
// written on and closed (their log copied into the file), the file made of the log holds the books as they
// stood beside that log, never that log's pages laid over the later file, where one table would come from
// each version and SQLite's check would find nothing wrong.
TEST(CommandHost, RowsBackAfterTheBooksWentOnAreOfTheLogsOwnVersion) {
    brackwin::testing::TempDir dir;
    const std::string books = dir.file("books.sqlite3");
    made_file(books, "CREATE TABLE t(x); CREATE TABLE u(x); PRAGMA user_version = 15;");
    std::string rows = "INSERT INTO t VALUES ";
    for (int i = 1; i <= 25; ++i) rows += (i > 1 ? ",(" : "(") + std::to_string(i) + ")";
    const auto first = run_host_until(env_for(dir, books), {sql_request("db_run", rows)}, "", true, dir);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0].contains("ok")) << first[0];
    // The time of change set while closed: the log is set aside at the next open.
    ASSERT_EQ(std::system(("touch '" + books + "'").c_str()), 0);
    const auto later = run_host(env_for(dir, books),
                                {sql_request("db_run", "INSERT INTO t VALUES (101), (102), (103)"),
                                 sql_request("db_run", "INSERT INTO u VALUES (201), (202)")},
                                dir);
    ASSERT_EQ(later.size(), 2u);
    ASSERT_TRUE(later[1].contains("ok")) << later[1];
    const auto aside = logs_set_aside(dir.path().string());
    ASSERT_EQ(aside.size(), 1u);
    // Asked twice, at the start after that one: each time a whole file of the log's own version.
    for (int ask = 0; ask < 2; ++ask) {
        const auto back = run_host(env_for(dir, books), {request("rows_back_from_log", {{"aside", aside[0]}})}, dir);
        ASSERT_EQ(back.size(), 1u);
        ASSERT_TRUE(back[0].contains("ok")) << back[0];
        const std::string made = back[0]["ok"];
        EXPECT_EQ(query_one(made, "SELECT count(*) || ' ' || sum(x) FROM t"), "25 325") << ask;
        EXPECT_EQ(query_one(made, "SELECT count(*) FROM u"), "0") << ask;
        EXPECT_EQ(query_one(made, "PRAGMA integrity_check"), "ok") << ask;
    }
    // The books themselves are as the later start left them.
    EXPECT_EQ(query_one(books, "SELECT group_concat(x) FROM t"), "101,102,103");
    EXPECT_EQ(query_one(books, "SELECT group_concat(x) FROM u"), "201,202");
}

// The messages name files in the form they can be shown in, and the window hands those names back: in a
// folder whose name is not UTF-8 (a drive written on an older system), getting a set-aside log's rows back
// and opening the file made of them still find the real files.
TEST(CommandHost, RowsBackInAFolderWhoseNameIsNotUtf8) {
    brackwin::testing::TempDir dir;
    const std::string folder = dir.file("caf\xe9");
    std::filesystem::create_directory(folder);
    const std::string books = folder + "/books.sqlite3";
    made_file(books, "CREATE TABLE t(x); PRAGMA user_version = 15;");
    std::string rows = "INSERT INTO t VALUES ";
    for (int i = 1; i <= 25; ++i) rows += (i > 1 ? ",(" : "(") + std::to_string(i) + ")";
    const auto first = run_host_until(env_for(dir, books), {sql_request("db_run", rows)}, "", true, dir);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0].contains("ok")) << first[0];
    ASSERT_EQ(std::system(("touch '" + books + "'").c_str()), 0);
    const auto notes = run_host(env_for(dir, books), {request("file_notes")}, dir);
    ASSERT_EQ(notes.size(), 1u);
    ASSERT_EQ(notes[0]["ok"].size(), 1u) << notes[0];
    const std::string aside = notes[0]["ok"][0]["aside"];
    EXPECT_EQ(aside.find('\xe9'), std::string::npos);
    const auto back = run_host(env_for(dir, books), {request("rows_back_from_log", {{"aside", aside}})}, dir);
    ASSERT_EQ(back.size(), 1u);
    ASSERT_TRUE(back[0].contains("ok")) << back[0];
    const std::string made = back[0]["ok"];
    const auto opened = run_host(env_for(dir, books),
                                 {request("db_switch", {{"mode", "open"}, {"path", made}}),
                                  sql_request("db_query", "SELECT count(*) AS n FROM t")},
                                 dir);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], json({{"ok", nullptr}}));
    EXPECT_EQ(opened[1], json({{"ok", {{{"n", 25}}}}}));
}

// The program quits while another program reads the books through SQLite (a database browser, a backup
// tool, a script): SQLite cannot copy the log into the file as it closes it, and would leave it beside the
// file. The books are whole as they stand, so a faithful copy of the folder made afterwards opens with every
// row, as the file itself does, and so does the file after its time of change is set (a touch, a tool
// setting times): nothing is set aside, and nothing is said.
TEST(CommandHost, ALogLeftAtAQuitBesideAReaderStaysTheFilesInACopy) {
    struct Case {
        std::string name;
        std::string after;  // shell, in the test's folder
        std::string opened;  // the file opened next, in the test's folder
        bool mid_read = false;  // the reader in the middle of a read as the program quits: the log keeps its rows
    };
    const Case cases[] = {
        {"a faithful copy of the folder", "mkdir copy && cp -a books copy/", "copy/books/books.sqlite3"},
        {"the file's time set", "touch -m -d '2024-01-01 12:00' books/books.sqlite3", "books/books.sqlite3"},
        {"a faithful copy of the folder, the reader mid-read", "mkdir copy && cp -a books copy/",
         "copy/books/books.sqlite3", true},
        {"the file's time set, the reader mid-read", "touch -m -d '2024-01-01 12:00' books/books.sqlite3",
         "books/books.sqlite3", true},
        {"the folder copied without its times, the reader mid-read",
         "mkdir copy && cp -r --preserve=xattr books copy/", "copy/books/books.sqlite3", true},
    };
    for (const Case& c : cases) {
        brackwin::testing::TempDir dir;
        std::filesystem::create_directory(dir.file("books"));
        const std::string books = dir.file("books/books.sqlite3");
        made_file(books, "CREATE TABLE t(x); PRAGMA user_version = 15;");
        run_host(env_for(dir, books), {sql_request("db_query", "SELECT 1 AS x")}, dir);
        std::string rows = "INSERT INTO t VALUES ";
        for (int i = 1; i <= 25; ++i) rows += (i > 1 ? ",(" : "(") + std::to_string(i) + ")";
        sqlite3* reader = nullptr;
        ASSERT_EQ(sqlite3_open_v2(books.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_db_config(reader, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        ASSERT_EQ(sqlite3_exec(reader, c.mid_read ? "BEGIN; SELECT count(*) FROM t" : "SELECT count(*) FROM t", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        const auto wrote = run_host(env_for(dir, books), {sql_request("db_run", rows)}, dir);
        if (c.mid_read) {
            EXPECT_EQ(sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        sqlite3_close(reader);
        ASSERT_EQ(wrote.size(), 1u) << c.name;
        ASSERT_TRUE(wrote[0].contains("ok")) << c.name << wrote[0];
        ASSERT_TRUE(std::filesystem::exists(books + "-wal")) << c.name;
        ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && " + c.after).c_str()), 0) << c.name;
        for (const std::string& file : {dir.file(c.opened), books}) {
            const auto answers = run_host(
                env_for(dir, file), {sql_request("db_query", "SELECT count(*) AS n FROM t"), request("file_notes")}, dir);
            ASSERT_EQ(answers.size(), 2u) << c.name << file;
            EXPECT_EQ(answers[0], json({{"ok", {{{"n", 25}}}}})) << c.name << file;
            EXPECT_EQ(answers[1], json({{"ok", json::array()}})) << c.name << file;
        }
        EXPECT_TRUE(logs_set_aside(dir.file("books")).empty()) << c.name;
        if (std::filesystem::exists(dir.file("copy/books"))) {
            EXPECT_TRUE(logs_set_aside(dir.file("copy/books")).empty()) << c.name;
        }
    }
}

// A log set aside as the books are opened is told at that start; a quit with the notice unread (or a crash)
// leaves it told at the next start, with the way to its rows, until the user dismisses it. Other books opened
// and the books opened again, in one start or across starts, do not end it: the log and its rows are still
// beside the books.
TEST(CommandHost, ANoticeOfASetAsideLogWaitsUntilItIsDismissed) {
    for (const bool other_books : {false, true}) {
        const std::string name = other_books ? "other books opened and back" : "starts";
        brackwin::testing::TempDir dir;
        const std::string books = dir.file("books.sqlite3"), other = dir.file("other.sqlite3");
        made_file(books, "CREATE TABLE t(x); PRAGMA user_version = 15;");
        made_file(other, "CREATE TABLE t(x); PRAGMA user_version = 15;");
        const auto first = run_host_until(env_for(dir, books), {sql_request("db_run", "INSERT INTO t VALUES (1), (2)")},
                                          "", true, dir);
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(std::system(("touch '" + books + "'").c_str()), 0);
        const std::string env = env_for(dir, books);
        std::string message, aside;
        for (int start = 0; start < 3; ++start) {
            std::vector<json> asked = {request("file_notes")};
            if (other_books)
                asked.insert(asked.end(), {request("db_switch", {{"mode", "open"}, {"path", other}}),
                                           request("db_switch", {{"mode", "open"}, {"path", books}}), request("file_notes")});
            const auto notes = run_host(env, asked, dir);
            ASSERT_EQ(notes.size(), asked.size()) << name;
            for (size_t i = 0; i < notes.size(); i += 3) {
                ASSERT_EQ(notes[i]["ok"].size(), 1u) << name << " start " << start << " answer " << i << notes[i];
                const json& note = notes[i]["ok"][0];
                if (message.empty()) {
                    message = note["message"];
                    aside = note["aside"];
                }
                EXPECT_EQ(note["message"], message) << name << start;
                EXPECT_EQ(note["aside"], aside) << name << start;
                EXPECT_EQ(note["waiting"], true) << name << start;
            }
        }
        EXPECT_EQ(logs_set_aside(dir.path().string()).size(), 1u) << name;
        EXPECT_EQ(run_host(env, {request("dismiss_file_note", {{"message", message}})}, dir).size(), 1u);
        EXPECT_EQ(run_host(env, {request("file_notes")}, dir), std::vector<json>{json({{"ok", json::array()}})}) << name;
    }
}

// A log an earlier build set aside without naming it to the user (a faithful copy it took for another file) is
// named at the next start, with the way to its rows, as a log set aside is; once dismissed it is not named again.
TEST(CommandHost, ALogAnEarlierBuildSetAsideIsNamedOnce) {
    brackwin::testing::TempDir dir;
    const std::string books = dir.file("books.sqlite3");
    made_file(books, "CREATE TABLE t(x); PRAGMA user_version = 15;");
    const auto first = run_host_until(env_for(dir, books), {sql_request("db_run", "INSERT INTO t VALUES (1), (2)")}, "",
                                      true, dir);
    ASSERT_EQ(first.size(), 1u);
    // As that build left it: the log under a set-aside name, beside the file it was written for.
    const std::string earlier = books + "-wal (set aside 2026-12-01-101500)";
    ASSERT_EQ(std::system(("cp '" + books + "-wal' '" + earlier + "' && rm '" + books + "-wal' '" + books + "-shm'").c_str()), 0);
    const auto notes = run_host(env_for(dir, books), {request("file_notes")}, dir);
    ASSERT_EQ(notes.size(), 1u);
    ASSERT_EQ(notes[0]["ok"].size(), 1u) << notes[0];
    const json& note = notes[0]["ok"][0];
    EXPECT_EQ(note["message"], "A log of changes set aside from the data file " + books + " is beside it as " + earlier +
                                   ", and Brackwin has not named it here before (an earlier version set it aside, or "
                                   "the folder was copied without the attributes that note it). Its rows were not "
                                   "merged into the books.");
    EXPECT_EQ(note["aside"], earlier);
    const auto back = run_host(env_for(dir, books), {request("rows_back_from_log", {{"aside", earlier}})}, dir);
    ASSERT_EQ(back.size(), 1u);
    ASSERT_TRUE(back[0].contains("ok")) << back[0];
    EXPECT_EQ(query_one(back[0]["ok"], "SELECT count(*) FROM t"), "2");
    EXPECT_EQ(run_host(env_for(dir, books), {request("dismiss_file_note", {{"message", note["message"]}})}, dir).size(), 1u);
    EXPECT_EQ(run_host(env_for(dir, books), {request("file_notes")}, dir), std::vector<json>{json({{"ok", json::array()}})});
    EXPECT_TRUE(std::filesystem::exists(earlier));
}

// A database browser still has the books open at the next start, and the log beside them was written for
// another version of the file: moving it from under the browser would fail the open with SQLite's "disk I/O
// error", or let the browser write the log into the file as it closes. The open is refused, saying what holds
// the file, and the log stays where it is until the browser is closed; then the next start sets it aside.
TEST(CommandHost, ABrowserHoldingTheBooksAtTheNextStartIsNamed) {
    brackwin::testing::TempDir dir;
    const std::string books = dir.file("books.sqlite3");
    made_file(books, "CREATE TABLE t(x); PRAGMA user_version = 15;");
    const auto first = run_host_until(env_for(dir, books), {sql_request("db_run", "INSERT INTO t VALUES (1), (2)")}, "",
                                      true, dir);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(std::system(("touch -m -d '2024-01-01 12:00' '" + books + "'").c_str()), 0);
    const std::string log = brackwin::testing::read_file(books + "-wal");
    sqlite3* browser = nullptr;
    ASSERT_EQ(sqlite3_open_v2(books.c_str(), &browser, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_db_config(browser, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_EQ(sqlite3_exec(browser, "SELECT count(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto refused = run_host(env_for(dir, books), {request("open_failure")}, dir);
    ASSERT_EQ(refused.size(), 1u);
    ASSERT_TRUE(refused[0]["ok"].is_array()) << refused[0];
    const std::string said = refused[0]["ok"][1];
    EXPECT_EQ(said, "The data file " + books +
                        " is open in another program (a database viewer or a script reading it through SQLite), and the "
                        "log of changes beside it was not written for the file now at the path. Brackwin sets such a "
                        "log aside before it opens the file, but while the other program has the file open it could "
                        "write the log into it. Close the other program, then open the file again.");
    EXPECT_TRUE(logs_set_aside(dir.path().string()).empty());
    EXPECT_EQ(brackwin::testing::read_file(books + "-wal"), log);
    sqlite3_close(browser);
    const auto later = run_host(env_for(dir, books), {request("open_failure"), request("file_notes")}, dir);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0], json({{"ok", nullptr}}));
    ASSERT_EQ(later[1]["ok"].size(), 1u) << later[1];
    EXPECT_EQ(logs_set_aside(dir.path().string()).size(), 1u);
}

// A log set aside keeps a copy of the file it was written for, until its rows are back: once the file made of
// them is opened, the copy goes. Where the copy cannot be made (the drive is full), the message says so.
TEST(CommandHost, TheCopyKeptForASetAsideLogGoesOnceItsRowsAreBack) {
    for (const bool full : {false, true}) {
        brackwin::testing::TempDir dir;
        const std::string books = dir.file("books.sqlite3");
        // Larger than the drive's room left, below.
        made_file(books, "CREATE TABLE t(x); CREATE TABLE filler(b); INSERT INTO filler VALUES (zeroblob(600000)); "
                         "PRAGMA user_version = 15;");
        const auto first = run_host_until(env_for(dir, books), {sql_request("db_run", "INSERT INTO t VALUES (1), (2)")},
                                          "", true, dir);
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(std::system(("touch '" + books + "'").c_str()), 0);
        // No file written past 300 KiB: the copy of the books cannot be made, as on a drive with that room.
        const std::string env = full ? "trap '' XFSZ; ulimit -f 300; " + env_for(dir, books) : env_for(dir, books);
        const auto notes = run_host(env, {request("file_notes")}, dir);
        ASSERT_EQ(notes.size(), 1u) << full;
        ASSERT_EQ(notes[0]["ok"].size(), 1u) << full << notes[0];
        const std::string message = notes[0]["ok"][0]["message"], aside = notes[0]["ok"][0]["aside"];
        const std::string kept = books + aside.substr(books.size() + 4);
        if (full) {
            EXPECT_NE(message.find(" A copy of the file as it was could not be kept beside the log (File too large), so "
                                   "getting the rows back puts the log with the books as they are then"),
                      std::string::npos)
                << message;
            EXPECT_FALSE(std::filesystem::exists(kept));
            continue;
        }
        EXPECT_EQ(message.find("could not be kept"), std::string::npos) << message;
        ASSERT_TRUE(std::filesystem::exists(kept));
        const auto back = run_host(env, {request("rows_back_from_log", {{"aside", aside}})}, dir);
        ASSERT_EQ(back.size(), 1u);
        ASSERT_TRUE(back[0].contains("ok")) << back[0];
        // Made, not yet opened: still named, and the copy stays.
        EXPECT_EQ(run_host(env, {request("file_notes")}, dir)[0]["ok"].size(), 1u);
        EXPECT_TRUE(std::filesystem::exists(kept));
        // The note, named again at this start, offers the rows again: pressed, it answers the file made of them.
        EXPECT_EQ(run_host(env, {request("rows_back_from_log", {{"aside", aside}})}, dir), back);
        size_t files_of_rows = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            files_of_rows += entry.path().filename().string().find("(rows of the set-aside log ") != std::string::npos;
        EXPECT_EQ(files_of_rows, 1u);
        const auto opened = run_host(env, {request("db_switch", {{"mode", "open"}, {"path", back[0]["ok"]}}),
                                           sql_request("db_query", "SELECT count(*) AS n FROM t")},
                                     dir);
        ASSERT_EQ(opened.size(), 2u);
        EXPECT_EQ(opened[1], json({{"ok", {{{"n", 2}}}}}));
        EXPECT_FALSE(std::filesystem::exists(kept));
        EXPECT_EQ(run_host(env, {request("file_notes")}, dir), std::vector<json>{json({{"ok", json::array()}})});
        // The folder copied afterwards by a tool that keeps no attributes: the log, its rows back beside it, is
        // not named again.
        ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && mkdir copy && cp -r books* copy/").c_str()), 0);
        EXPECT_EQ(run_host(env_for(dir, dir.file("copy/books.sqlite3")), {request("file_notes")}, dir),
                  std::vector<json>{json({{"ok", json::array()}})});
    }
}

// The books folder moved (to another drive, a new home folder) after a log was set aside, with its notice
// unread: the notice still names the old place, and getting the rows back finds the log where it now is,
// beside the data file, with the copy of the file it was written for.
TEST(CommandHost, RowsBackAfterTheBooksFolderMoved) {
    brackwin::testing::TempDir dir;
    std::filesystem::create_directory(dir.file("books"));
    const std::string books = dir.file("books/books.sqlite3"), moved = dir.file("moved/books/books.sqlite3");
    made_file(books, "CREATE TABLE t(x); PRAGMA user_version = 15;");
    const auto first = run_host_until(env_for(dir, books), {sql_request("db_run", "INSERT INTO t VALUES (1), (2)")}, "",
                                      true, dir);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(std::system(("touch '" + books + "'").c_str()), 0);
    ASSERT_EQ(run_host(env_for(dir, books), {request("file_notes")}, dir).size(), 1u);
    ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && mkdir moved && mv books moved/").c_str()), 0);
    const auto notes = run_host(env_for(dir, moved), {request("file_notes")}, dir);
    ASSERT_EQ(notes.size(), 1u);
    ASSERT_EQ(notes[0]["ok"].size(), 1u) << notes[0];
    const std::string aside = notes[0]["ok"][0]["aside"];
    ASSERT_TRUE(aside.starts_with(dir.file("books/"))) << aside;
    const auto back = run_host(env_for(dir, moved), {request("rows_back_from_log", {{"aside", aside}})}, dir);
    ASSERT_EQ(back.size(), 1u);
    ASSERT_TRUE(back[0].contains("ok")) << back[0];
    const std::string made = back[0]["ok"];
    EXPECT_TRUE(made.starts_with(dir.file("moved/books/books (rows of the set-aside log "))) << made;
    EXPECT_EQ(query_one(made, "SELECT count(*) FROM t"), "2");
}
