// Failures in the middle of a command must end in an error answer and leave
// every shared state usable: imports of things that are not regular files, an
// exception that unwinds through a held lock, a command or answer writer that throws.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <new>
#include <stdexcept>

#include "base/guarded.hpp"
#include "db/statements.hpp"
#include "file_support.hpp"
#include "temp_data_file.hpp"
#include "test_support.hpp"

namespace brackwin::testing {
namespace {

using nlohmann::json;

TEST(FailedReads, ImportsOfWhatIsNoRegularFileAnswerAndLeaveTheConnectionUsable) {
    TempDir dir;
    TestApp app(dir);
    ASSERT_EQ(migrate_to_newest(app), "");
    std::filesystem::create_directory(dir.file("folder.qif"));
    ASSERT_EQ(::mkfifo(dir.file("pipe.qif").c_str(), 0600), 0);
    struct Case {
        std::string path, answer;
    };
    const Case cases[] = {
        {dir.file("folder.qif"), dir.file("folder.qif") + " is not a regular file, so it cannot be imported."},
        // A pipe nobody writes to blocked the open, and the host with it.
        {dir.file("pipe.qif"), dir.file("pipe.qif") + " is not a regular file, so it cannot be imported."},
        {"/dev/zero", "/dev/zero is not a regular file, so it cannot be imported."},
        {dir.file("missing.qif"), "Could not read " + dir.file("missing.qif") + ": No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"import_stage_file", "import_qif_file"}) {
            auto answer = std::async(std::launch::async, [&] { return app.failure(command, {{"path", c.path}}); });
            ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready) << command << " " << c.path;
            EXPECT_EQ(answer.get(), c.answer) << command;
            EXPECT_EQ(app.value("db_query", q("SELECT count(*) AS n FROM transactions")), json::parse(R"([{"n":0}])"));
        }
    }
}

// A command that throws while it holds the connection: the transaction it left
// open is rolled back and the next command runs, where the process used to end.
TEST(FailedReads, AnExceptionThroughAHeldLockIsPutRight) {
    TempDir dir;
    TestApp app(dir);
    exec(app, "CREATE TABLE t (a)");
    try {
        auto conn = app.states().db->conn.lock();
        ASSERT_TRUE(db::conn_execute_batch(**conn, "BEGIN; INSERT INTO t VALUES (1)"));
        throw std::runtime_error("out of memory, say");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(app.value("db_query", q("SELECT count(*) AS n FROM t")), json::parse(R"([{"n":0}])"));
    EXPECT_NE(sqlite3_get_autocommit((*app.states().db->conn.lock())->raw()), 0);
    try {
        auto slot = app.states().stage->slot.lock();
        throw std::runtime_error("while staging");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(app.failure("import_discard"), "(no failure: null)");
    // A value with no way back still poisons its lock rather than hand out broken state.
    Guarded<int> plain(1);
    try {
        auto held = plain.lock();
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    EXPECT_DEATH((void)plain.lock(), "poisoned");
}

// A command that throws, or an answer the writer cannot send, still ends its
// call with exactly one failure, inline and on a worker, and nothing escapes.
TEST(FailedReads, ThrowingCommandsAndUnsendableAnswersEndAsFailures) {
    TempDir dir;
    TestApp app(dir);
    struct SameThread : commands::Runtime {
        void spawn(std::function<void()> task) override { task(); }
        void emit(std::string_view, std::string) override {}
        void exit(int) override {}
    } runtime;
    commands::AppHandle handle{app.states(), runtime};
    struct Case {
        commands::Handler handler;
        bool writer_fails;
        std::vector<std::string> answers;
    };
    const Case cases[] = {
        {[](commands::AppHandle&, const commands::Args&) -> commands::Answer { throw std::bad_alloc(); }, false,
         {"std::bad_alloc"}},
        {[](commands::AppHandle&, const commands::Args&) -> commands::Answer { throw 7; }, false,
         {"The command failed unexpectedly."}},
        {[](commands::AppHandle&, const commands::Args&) { return commands::Answer::json("[1]"); }, true,
         {"[1]", "The answer could not be sent."}},
    };
    for (auto runs : {commands::Runs::Inline, commands::Runs::Task}) {
        for (const auto& c : cases) {
            std::vector<std::string> answers;
            auto call = commands::Call::from_text("probe", "{}", [&](commands::Answer a) {
                answers.push_back(a.text);
                if (c.writer_fails && answers.size() == 1) throw std::length_error("too large to format");
            });
            ASSERT_TRUE(call.ok());
            commands::dispatch(handle, commands::CommandSpec{"probe", runs, c.handler, commands::Needs::Nothing, commands::Reaches::Nothing}, std::move(*call));
            EXPECT_EQ(answers, c.answers);
        }
    }
    EXPECT_EQ(app.value("db_query", q("SELECT 1 AS n")), json::parse(R"([{"n":1}])"));
}

}  // namespace
}  // namespace brackwin::testing
