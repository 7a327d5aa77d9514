// The recent list: newest first without duplicates, at most eight entries, any
// unreadable content read as an empty list, and the recent_files command.
#include <gtest/gtest.h>

#include "files/recent_list.hpp"
#include "file_support.hpp"

namespace brackwin::testing {
namespace {

using Paths = std::vector<std::string>;

TEST(RecentList, RememberingMovesAnEntryToTheFront) {
    TempDir dir;
    const std::string recent = dir.file("recent.json");
    for (const char* p : {"/a", "/b", "/c", "/a"}) files::remember_recent_file(recent, p);
    EXPECT_EQ(files::load_recent_files(recent), (Paths{"/a", "/c", "/b"}));
    EXPECT_EQ(read_file(recent), R"(["/a","/c","/b"])");
}

TEST(RecentList, TheNinthEntryEvictsTheOldest) {
    TempDir dir;
    const std::string recent = dir.file("recent.json");
    for (int i = 1; i <= 9; ++i) files::remember_recent_file(recent, "/f" + std::to_string(i));
    EXPECT_EQ(files::load_recent_files(recent), (Paths{"/f9", "/f8", "/f7", "/f6", "/f5", "/f4", "/f3", "/f2"}));
}

TEST(RecentList, PathsAreKeptInDisplayForm) {
    TempDir dir;
    const std::string recent = dir.file("recent.json");
    files::remember_recent_file(recent, "/x\xff.sqlite3");
    EXPECT_EQ(files::load_recent_files(recent), (Paths{"/x\xEF\xBF\xBD.sqlite3"}));
}

TEST(RecentList, InvalidContentReadsAsEmpty) {
    struct Case {
        const char* content;
        Paths expected;
    };
    const Case cases[] = {
        {" \n[\"/a\",\"/b\"]\t\r\n", {"/a", "/b"}},
        {"[]", {}},
        {"", {}},
        {"[\"/a\",1]", {}},
        {"[\"/a\",null]", {}},
        {"{\"a\":\"/a\"}", {}},
        {"\"/a\"", {}},
        {"[\"/a\"] trailing", {}},
        {"[\"/a\"][\"/b\"]", {}},
        {"[\"/a\"", {}},
        {"[\"\xff\"]", {}},
    };
    TempDir dir;
    const std::string recent = dir.file("recent.json");
    EXPECT_EQ(files::load_recent_files(recent), Paths{}) << "missing file";
    EXPECT_EQ(files::load_recent_files(dir.path().string()), Paths{}) << "a folder";
    for (const auto& c : cases) {
        write_file(recent, c.content);
        EXPECT_EQ(files::load_recent_files(recent), c.expected) << c.content;
    }
}

TEST(RecentList, RememberingOverInvalidContentStartsAfresh) {
    TempDir dir;
    const std::string recent = dir.file("recent.json");
    write_file(recent, "[\"/a\",7]");
    files::remember_recent_file(recent, "/b");
    EXPECT_EQ(read_file(recent), R"(["/b"])");
}

TEST(RecentFilesCommand, AnswersTheEntriesThatExistAndLeavesTheFileAlone) {
    TempDir dir;
    const std::string data = dir.file("data.sqlite3");
    make_data_file(data, 0);
    auto app = std::make_unique<TestApp>(dir, data);
    const std::string gone = dir.file("gone.sqlite3");
    const std::string folder = dir.path().string();
    const std::string list = nlohmann::json(Paths{data, gone, folder}).dump();
    write_file(recent_file(*app), list);

    auto answer = app->call("recent_files");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(nlohmann::json::parse(answer.text), nlohmann::json(Paths{data, folder}));
    EXPECT_EQ(read_file(recent_file(*app)), list);
}

}  // namespace
}  // namespace brackwin::testing
