// write_text_file: exact bytes, replacement of an older file, the failure texts,
// and that a failed write leaves the old file as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "file_support.hpp"

namespace brackwin::testing {
namespace {

using nlohmann::json;

class TextFile : public ::testing::Test {
protected:
    commands::Answer write(const std::string& path, const std::string& contents) {
        return app->call("write_text_file", {{"path", path}, {"contents", contents}});
    }
    // Nothing but the expected names: no temporary file stays behind.
    void expect_only(const std::vector<std::string>& names) { EXPECT_EQ(folder_names(out), names); }

    void SetUp() override {
        app = std::make_unique<TestApp>(dir, dir.file("books.sqlite3"));
        std::filesystem::create_directories(out);
    }

    TempDir dir;
    std::string out = dir.file("exports");
    std::unique_ptr<TestApp> app;
};

TEST_F(TextFile, WritesExactlyTheBytesItIsGiven) {
    const struct {
        const char* label;
        std::string contents;
    } cases[] = {
        {"empty", ""},
        {"line ends kept", "a,b\r\nc,d\n"},
        {"non-ASCII as UTF-8", "Café,€ 12\n"},
    };
    for (const auto& c : cases) {
        const std::string path = out + "/export.csv";
        auto answer = write(path, c.contents);
        ASSERT_TRUE(answer.ok) << c.label << ": " << answer.text;
        EXPECT_EQ(answer.text, "null");
        EXPECT_EQ(read_file(path), c.contents) << c.label;
    }
    EXPECT_EQ(read_file(out + "/export.csv"), "Caf\xC3\xA9,\xE2\x82\xAC 12\n");
    expect_only({"export.csv"});
}

TEST_F(TextFile, ReplacesALongerFileAndKeepsItsPermissions) {
    const std::string path = out + "/report.csv";
    write_file(path, "a much longer old report that must not survive in part");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(write(path, "short").ok);
    EXPECT_EQ(read_file(path), "short");
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
    expect_only({"report.csv"});
}

TEST_F(TextFile, ANewFileGetsTheUsualPermissions) {
    const mode_t old_mask = ::umask(022);
    ASSERT_TRUE(write(out + "/new.csv", "x").ok);
    ::umask(old_mask);
    EXPECT_EQ(std::filesystem::status(out + "/new.csv").permissions(), std::filesystem::perms(0644));
}

TEST_F(TextFile, WritesThroughALink) {
    write_file(out + "/real.csv", "old");
    std::filesystem::create_symlink("real.csv", out + "/link.csv");
    ASSERT_TRUE(write(out + "/link.csv", "new").ok);
    EXPECT_TRUE(std::filesystem::is_symlink(out + "/link.csv"));
    EXPECT_EQ(read_file(out + "/real.csv"), "new");
}

TEST_F(TextFile, FailureTexts) {
    auto missing = write(out + "/no-such-folder/x.csv", "x");
    EXPECT_EQ(missing.text, "Could not write " + out + "/no-such-folder/x.csv: No such file or directory (os error 2)");
    EXPECT_FALSE(exists(out + "/no-such-folder"));

    auto nul = write(out + std::string("/a\0b.csv", 8), "x");
    EXPECT_EQ(nul.text, "file name contained an unexpected NUL byte");

    auto folder = write(out, "x");
    EXPECT_EQ(folder.text, "Could not write " + out + ": Is a directory (os error 21)");

    auto missing_key = app->call("write_text_file", {{"path", out + "/x.csv"}});
    EXPECT_EQ(missing_key.text,
              "invalid args `contents` for command `write_text_file`: command write_text_file missing required key "
              "contents");
    auto wrong_kind = app->call("write_text_file", {{"path", out + "/x.csv"}, {"contents", 5}});
    EXPECT_EQ(wrong_kind.text,
              "invalid args `contents` for command `write_text_file`: invalid type: integer `5`, expected a string");
    expect_only({});
}

// The file-size limit makes the system refuse part of the write, as a full disk would.
TEST_F(TextFile, AFailedWriteLeavesTheOldFileAsItWas) {
    const std::string path = out + "/ledger.csv";
    write_file(path, "the old, complete export\n");
    struct rlimit old_limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    auto answer = write(path, std::string(100000, 'x'));

    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(answer.text, "Could not write " + path + ": File too large (os error 27)");
    EXPECT_EQ(read_file(path), "the old, complete export\n");
    expect_only({"ledger.csv"});
}

}  // namespace
}  // namespace brackwin::testing
