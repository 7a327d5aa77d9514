// The command host as the page's tests use it: a separate process speaking JSON
// lines, choosing its data file the way start-up does.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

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

TEST(CommandHost, AnswersTheSqlAndDataFileCommands) {
    brackwin::testing::TempDir dir;
    auto q = [](const std::string& sql, json params = json::array()) { return json{{"sql", sql}, {"params", params}}; };
    const std::vector<json> requests = {
        {{"cmd", "db_path"}},
        {{"cmd", "open_failure"}},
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
    auto answers = run_host("XDG_DATA_HOME=" + dir.path().string() + " VARNEL_DB=" + data_file, requests, dir);
    const std::vector<json> expected = {
        {{"ok", data_file}},
        {{"ok", nullptr}},
        {{"ok", nullptr}},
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

TEST(CommandHost, UsesTheDataFolderWithoutVarnelDb) {
    brackwin::testing::TempDir dir;
    auto answers = run_host("env -u VARNEL_DB XDG_DATA_HOME=" + dir.path().string(), {{{"cmd", "db_path"}}}, dir);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["ok"], (dir.path() / "com.brackwin.app" / "varnel.sqlite3").string());
}

}  // namespace
