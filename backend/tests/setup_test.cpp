// Start-up: the data folder, the legacy move, the choice of the data file and
// the scratch file after a failed open.
#include <gtest/gtest.h>
#include "state/lock_handles.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "app/data_dir.hpp"
#include "app/setup.hpp"
#include "db/statements.hpp"
#include "files/data_file.hpp"
#include "files/recent_list.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using brackwin::app::SetupInput;
using brackwin::testing::TempDir;

void write_file(const fs::path& p, const std::string& body = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << body;
}

SetupInput input_for(const TempDir& dir) {
    SetupInput in;
    in.data_dir = dir.path() / "share" / "com.brackwin.app";
    return in;
}

std::string current_path(brackwin::state::AppStates& s) { return *s.db->path.lock(); }

TEST(Setup, FirstRunCreatesFolderFileAndRecentList) {
    TempDir dir;
    auto states = brackwin::app::setup_app(input_for(dir));
    ASSERT_TRUE(states.ok()) << states.error();
    const fs::path folder = dir.path() / "share" / "com.brackwin.app";
    EXPECT_EQ(current_path(*states), (folder / "varnel.sqlite3").string());
    EXPECT_TRUE(fs::exists(folder / "varnel.sqlite3"));
    EXPECT_TRUE(fs::exists(folder / "varnel.sqlite3.lock"));
    EXPECT_EQ(brackwin::files::load_recent_files((folder / "recent.json").string()),
              std::vector<std::string>{(folder / "varnel.sqlite3").string()});
    EXPECT_FALSE(states->fail->failure().has_value());
}

TEST(Setup, LegacyFolderMoves) {
    struct Case {
        const char* name;
        std::vector<const char*> dunmoria, varnel, current;
        const char* moved_from;  // nullptr: nothing moves
    } cases[] = {
        {"dunmoria into empty folder", {"varnel.sqlite3", "recent.json"}, {}, {}, "com.dunmoria.app"},
        {"varnel when dunmoria is empty", {}, {"varnel.sqlite3", "sub/deep.txt"}, {}, "app.varnel.desktop"},
        {"both: only dunmoria", {"varnel.sqlite3"}, {"recent.json"}, {}, "com.dunmoria.app"},
        {"any entry suppresses the move", {"varnel.sqlite3"}, {}, {"unrelated.txt"}, nullptr},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path share = dir.path() / "share";
        for (auto f : c.dunmoria) write_file(share / "com.dunmoria.app" / f);
        for (auto f : c.varnel) write_file(share / "app.varnel.desktop" / f);
        fs::create_directories(share / "com.brackwin.app");
        for (auto f : c.current) write_file(share / "com.brackwin.app" / f);

        const fs::path used = brackwin::app::choose_data_dir(share / "com.brackwin.app");
        EXPECT_EQ(used, share / "com.brackwin.app") << c.name;
        if (c.moved_from) {
            const auto& items = std::string(c.moved_from) == "com.dunmoria.app" ? c.dunmoria : c.varnel;
            for (auto f : items) EXPECT_TRUE(fs::exists(share / "com.brackwin.app" / f)) << c.name << " " << f;
            EXPECT_FALSE(fs::exists(share / c.moved_from)) << c.name << ": emptied legacy folder is removed";
        } else {
            EXPECT_TRUE(fs::exists(share / "com.dunmoria.app" / "varnel.sqlite3")) << c.name;
        }
    }
}

TEST(Setup, LegacyCopyKeepsLinksAsLinks) {
    TempDir dir;
    const fs::path outside = dir.path() / "outside";
    write_file(outside / "precious.txt", "keep");
    const fs::path legacy = dir.path() / "legacy";
    write_file(legacy / "varnel.sqlite3");
    fs::create_directory_symlink(outside, legacy / "link");
    ASSERT_TRUE(brackwin::app::copy_dir_recursive(legacy, dir.path() / "copy").ok());
    EXPECT_TRUE(fs::is_symlink(dir.path() / "copy" / "link"));
    fs::remove_all(legacy);
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));
}

TEST(Setup, VarnelDbIsOpenedAndNotRemembered) {
    TempDir dir;
    auto in = input_for(dir);
    in.varnel_db = dir.file("fixed.sqlite3");
    auto states = brackwin::app::setup_app(in);
    ASSERT_TRUE(states.ok());
    EXPECT_EQ(current_path(*states), dir.file("fixed.sqlite3"));
    EXPECT_TRUE(fs::exists(dir.file("fixed.sqlite3")));
    EXPECT_TRUE(brackwin::files::load_recent_files((*in.data_dir / "recent.json").string()).empty());
}

TEST(Setup, ChoosesTheFirstRecentFileThatExists) {
    TempDir dir;
    auto in = input_for(dir);
    fs::create_directories(*in.data_dir);
    const std::string recent = (*in.data_dir / "recent.json").string();
    const std::string gone = dir.file("gone.sqlite3"), kept = dir.file("kept.sqlite3");
    write_file(kept, "");  // an empty file is a new database to SQLite
    brackwin::files::remember_recent_file(recent, kept);
    brackwin::files::remember_recent_file(recent, gone);
    auto states = brackwin::app::setup_app(in);
    ASSERT_TRUE(states.ok());
    EXPECT_EQ(current_path(*states), kept);
    EXPECT_EQ(brackwin::files::load_recent_files(recent), (std::vector<std::string>{kept, gone}));
}

TEST(Setup, LockedFileStartsOnAnEmptyScratchFile) {
    TempDir dir;
    const std::string file = dir.file("held.sqlite3");
    auto holder = brackwin::files::open_data_file(file);  // another window has it
    ASSERT_TRUE(holder.ok());
    auto in = input_for(dir);
    in.varnel_db = file;
    const fs::path scratch = *in.data_dir / "_recovery_scratch.sqlite3";
    fs::create_directories(*in.data_dir);
    {
        // A leftover scratch file with content is replaced by an empty one.
        auto old = brackwin::files::open_data_file(scratch.string());
        ASSERT_TRUE(old.ok());
        ASSERT_TRUE(brackwin::db::conn_execute_batch(*old->conn, "CREATE TABLE leftover (x)").ok());
        old->conn.reset();
        brackwin::state::release_lock(old->lock_fd);
    }
    ::testing::internal::CaptureStderr();
    auto states = brackwin::app::setup_app(in);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(states.ok());
    EXPECT_EQ(err, "open failed for " + file + ": " + std::string(brackwin::files::kAlreadyOpen) + "\n");

    brackwin::testing::PoolRuntime runtime;
    brackwin::commands::AppHandle handle{*states, runtime};
    auto answer = [&](const char* name) {
        brackwin::commands::Answer out;
        auto call = brackwin::commands::Call::from_text(name, "{}", [&](auto a) { out = a; });
        brackwin::commands::app_invoke_handler(handle, std::move(*call));
        return out.text;
    };
    EXPECT_EQ(answer("db_path"), nlohmann::json(file).dump());
    EXPECT_EQ(answer("open_failure"), nlohmann::json({file, brackwin::files::kAlreadyOpen}).dump());
    brackwin::commands::Answer tables;
    auto query = brackwin::commands::Call::from_text(
        "db_query", R"({"sql":"SELECT count(*) AS n FROM sqlite_master","params":[]})", [&](auto a) { tables = a; });
    brackwin::commands::app_invoke_handler(handle, std::move(*query));
    EXPECT_EQ(tables.text, R"([{"n":0}])");
    EXPECT_TRUE(brackwin::files::load_recent_files((*in.data_dir / "recent.json").string()).empty());
}

}  // namespace
