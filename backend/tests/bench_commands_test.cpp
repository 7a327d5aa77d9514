// The bench, soak, performance-log and pick_path commands through the real
// command host: environment in, answers, standard streams and exit status out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;

struct HostRun {
    std::vector<std::string> lines;  // standard output, one entry per line
    std::string err;
    int status = -1;
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class BenchCommands : public ::testing::Test {
protected:
    // Runs the host with only these VARNEL_ variables set, feeding it the requests.
    HostRun run(const std::map<std::string, std::string>& env, const std::vector<std::string>& requests) {
        std::ofstream(dir_ / "in.txt") << [&] {
            std::string all;
            for (const auto& r : requests) all += r + "\n";
            return all;
        }();
        std::string command = "env -u VARNEL_DB -u VARNEL_UI_SOAK -u VARNEL_BENCH_MODE -u VARNEL_BENCH "
                              "-u VARNEL_PERF_LOG XDG_DATA_HOME=" +
                              shell_quote((dir_ / "data").string());
        for (const auto& [k, v] : env) command += " " + k + "=" + shell_quote(v);
        command += " " + shell_quote(BRACKWIN_COMMAND_HOST) + " < " + shell_quote((dir_ / "in.txt").string()) +
                   " > " + shell_quote((dir_ / "out.txt").string()) + " 2> " +
                   shell_quote((dir_ / "err.txt").string());
        HostRun result;
        int raw = std::system(command.c_str());
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        std::istringstream out(read_file(dir_ / "out.txt"));
        for (std::string line; std::getline(out, line);) result.lines.push_back(line);
        result.err = read_file(dir_ / "err.txt");
        return result;
    }

    brackwin::testing::TempDir temp_;
    const fs::path dir_ = temp_.path();
};

TEST_F(BenchCommands, SoakCountAndBenchModePassTheirTextsThrough) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string soak_answer, soak_log, mode_answer;
    };
    const Case cases[] = {
        {{}, R"({"ok":null})", "soak_count env=None\n", R"({"ok":null})"},
        {{{"VARNEL_UI_SOAK", "500"}, {"VARNEL_BENCH_MODE", "ui:3:fast"}}, R"({"ok":"500"})",
         "soak_count env=Some(\"500\")\n", R"({"ok":"ui:3:fast"})"},
        {{{"VARNEL_UI_SOAK", "a\"b\\c\td"}}, R"({"ok":"a\"b\\c\td"})", "soak_count env=Some(\"a\\\"b\\\\c\\td\")\n",
         R"({"ok":null})"},
    };
    for (const auto& c : cases) {
        auto r = run(c.env, {R"({"cmd":"soak_count"})", R"({"cmd":"bench_mode"})"});
        ASSERT_EQ(r.lines.size(), 2u);
        EXPECT_EQ(r.lines[0], c.soak_answer);
        EXPECT_EQ(r.lines[1], c.mode_answer);
        EXPECT_NE(r.err.find(c.soak_log), std::string::npos) << r.err;
    }
}

TEST_F(BenchCommands, BenchInputReadsSmallTextFilesAndHandsOverEverythingElse) {
    const fs::path exact = dir_ / "exact.qif", over = dir_ / "over.qif", over_upper = dir_ / "over.QIF",
                   big_ofx = dir_ / "big.ofx", bundle = dir_ / "Books.quicken",
                   upper = dir_ / "small.QUICKEN", folder = dir_ / "Folder.QUICKEN", latin1 = dir_ / "latin1.qif";
    std::ofstream(exact) << std::string(2'000'000, 'a');
    std::ofstream(over) << std::string(2'000'001, 'a');
    std::ofstream(over_upper) << std::string(2'000'001, 'a');
    std::ofstream(big_ofx) << std::string(2'000'001, 'a');
    std::ofstream(bundle) << "!Type:Bank\n";
    std::ofstream(upper) << "!Type:Bank\n";
    std::ofstream(latin1) << "caf\xe9\n";
    fs::create_directories(folder);

    auto text_answer = [](const fs::path& p, const std::string& text) {
        return R"({"ok":[")" + p.string() + R"(",")" + text + R"("]})";
    };
    auto path_answer = [](const fs::path& p) { return R"({"ok":[")" + p.string() + R"(",""]})"; };
    struct Case {
        std::string path, answer;
    };
    const Case cases[] = {
        {exact.string(), text_answer(exact, std::string(2'000'000, 'a'))},
        {over.string(), path_answer(over)},
        {over_upper.string(), path_answer(over_upper)},
        {big_ofx.string(), text_answer(big_ofx, std::string(2'000'001, 'a'))},
        {bundle.string(), path_answer(bundle)},
        {upper.string(), text_answer(upper, "!Type:Bank\\n")},
        {folder.string(), path_answer(folder)},
        {(dir_ / "missing.qif").string(), R"({"ok":null})"},
        {latin1.string(), R"({"ok":null})"},
    };
    for (const auto& c : cases) {
        auto r = run({{"VARNEL_BENCH", c.path}}, {R"({"cmd":"bench_input"})"});
        ASSERT_EQ(r.lines.size(), 1u) << c.path;
        EXPECT_EQ(r.lines[0], c.answer) << c.path;
    }
    auto unset = run({}, {R"({"cmd":"bench_input"})"});
    EXPECT_EQ(unset.lines, std::vector<std::string>{R"({"ok":null})"});
}

TEST_F(BenchCommands, PerfLogPrintsAndAppendsEachLine) {
    const fs::path log = dir_ / "perf.log";
    auto r = run({{"VARNEL_PERF_LOG", log.string()}},
                 {R"({"cmd":"perf_log","args":{"line":"{\"label\":\"boot\"}"}})",
                  R"({"cmd":"perf_log","args":{"line":"second"}})", R"({"cmd":"perf_log","args":{}})",
                  R"({"cmd":"perf_log","args":{"line":7}})"});
    const std::vector<std::string> expected = {
        R"(PERF {"label":"boot"})",
        R"({"ok":null})",
        "PERF second",
        R"({"ok":null})",
        R"({"err":"invalid args `line` for command `perf_log`: command perf_log missing required key line"})",
        R"({"err":"invalid args `line` for command `perf_log`: invalid type: integer `7`, expected a string"})",
    };
    EXPECT_EQ(r.lines, expected);
    EXPECT_EQ(read_file(log), "{\"label\":\"boot\"}\nsecond\n");
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

TEST_F(BenchCommands, PerfLogIntoAMissingFolderStillPrints) {
    auto r = run({{"VARNEL_PERF_LOG", (dir_ / "no" / "such" / "perf.log").string()}},
                 {R"({"cmd":"perf_log","args":{"line":"x"}})"});
    EXPECT_EQ(r.lines, (std::vector<std::string>{"PERF x", R"({"ok":null})"}));
}

TEST_F(BenchCommands, BenchReportPrintsTheReportAndEndsTheProgramWithStatusZero) {
    auto r = run({}, {R"({"cmd":"bench_report","args":{"report":"{\"a\":1}\nline two"}})",
                      R"({"cmd":"db_path"})"});
    EXPECT_EQ(r.status, 0);
    ASSERT_GE(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0], R"({"a":1})");
    EXPECT_EQ(r.lines[1], "line two");
    // The program has ended: the later call is never answered.
    for (const auto& line : r.lines) EXPECT_EQ(line.find("com.brackwin.app"), std::string::npos) << line;
}

TEST_F(BenchCommands, AFailedBenchReportStillPrintsAndEndsWithStatusOne) {
    auto failed = run({}, {R"({"cmd":"bench_report","args":{"report":"{\"bench_error\":\"x\"}","failed":true}})"});
    EXPECT_EQ(failed.status, 1);
    ASSERT_FALSE(failed.lines.empty());
    EXPECT_EQ(failed.lines[0], R"({"bench_error":"x"})");
    auto fine = run({}, {R"({"cmd":"bench_report","args":{"report":"r","failed":false}})"});
    EXPECT_EQ(fine.status, 0);
    auto wrong = run({}, {R"({"cmd":"bench_report","args":{"report":"r","failed":"yes"}})"});
    EXPECT_EQ(wrong.status, 0);
    EXPECT_EQ(wrong.lines, (std::vector<std::string>{
                               R"({"err":"invalid args `failed` for command `bench_report`: invalid type: string \"yes\", expected a boolean"})"}));
}

TEST_F(BenchCommands, PickPathChecksItsArgumentsAndNeedsTheWindowForTheDialog) {
    auto r = run({}, {R"({"cmd":"pick_path","args":{"mode":"open","title":"Open"}})",
                      R"({"cmd":"pick_path","args":{"mode":"save","title":"Export CSV","exts":["csv"],)"
                      R"("defaultName":null}})"});
    ASSERT_EQ(r.lines.size(), 2u);
    std::sort(r.lines.begin(), r.lines.end());
    EXPECT_EQ(r.lines[0], R"({"err":"invalid args `exts` for command `pick_path`: )"
                          R"(command pick_path missing required key exts"})");
    EXPECT_EQ(r.lines[1], R"({"err":"native dialogs need the desktop window"})");
}

}  // namespace
