// The router: which names it knows, how it takes arguments, and its refusal texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "commands/args.hpp"
#include "test_support.hpp"

namespace {

using brackwin::commands::Args;
using brackwin::testing::TempDir;
using brackwin::testing::TestApp;
using nlohmann::json;

TEST(Router, MatchesNamesExactly) {
    TempDir dir;
    TestApp app(dir);
    for (const char* name : {"db_Query", "db_query ", "db", "", "import_preview_pages_x", "DB_QUERY"})
        EXPECT_EQ(app.failure(name), "Command " + std::string(name) + " not found") << name;
    for (const auto& spec : brackwin::commands::command_table()) {
        EXPECT_GE(spec.name.size(), 6u);
        EXPECT_LE(spec.name.size(), 19u);
        EXPECT_EQ(brackwin::commands::find_command(spec.name), &spec);
    }
}

// A command is held to the data file that was opened unless its entry says it reaches nothing else: one
// added later is checked before its author has thought of it.
TEST(Router, ACommandIsHeldToTheOpenedDataFileUnlessItSaysOtherwise) {
    TempDir dir;
    TestApp app(dir);
    std::ofstream(dir.file("other.sqlite3")) << "another computer's copy";
    std::filesystem::rename(dir.file("other.sqlite3"), dir.file("books.sqlite3"));
    auto answer = [&](const brackwin::commands::CommandSpec& spec) {
        std::promise<brackwin::commands::Answer> answered;
        auto call = brackwin::commands::Call::from_text(std::string(spec.name), "{}",
                                                        [&](brackwin::commands::Answer a) { answered.set_value(a); });
        brackwin::commands::dispatch(app.handle(), spec, std::move(*call));
        return answered.get_future().get();
    };
    auto ran = [](brackwin::commands::AppHandle&, const Args&) { return brackwin::commands::Answer::json("1"); };
    using brackwin::commands::Runs;
    const auto added_later = answer({"added_later", Runs::Inline, ran});
    EXPECT_FALSE(added_later.ok);
    EXPECT_TRUE(added_later.text.starts_with("The data file " + dir.file("books.sqlite3") + " was replaced"))
        << added_later.text;
    const auto elsewhere = answer({"elsewhere", Runs::Inline, ran, brackwin::commands::Needs::Nothing,
                                   brackwin::commands::Reaches::Nothing});
    EXPECT_TRUE(elsewhere.ok) << elsewhere.text;
}

TEST(Router, ArgumentRefusals) {
    TempDir dir;
    TestApp app(dir);
    struct Case {
        const char* command;
        json args;
        std::string answer;
    } cases[] = {
        {"db_query", {{"sql", "SELECT 1"}},
         "invalid args `params` for command `db_query`: command db_query missing required key params"},
        {"db_query", json::array({"SELECT 1", json::array()}),
         "invalid args `sql` for command `db_query`: command db_query missing required key sql"},
        {"db_query", {{"sql", 5}, {"params", 1}},
         "invalid args `sql` for command `db_query`: invalid type: integer `5`, expected a string"},
        {"db_query", {{"sql", "SELECT 1"}, {"params", "x"}},
         "invalid args `params` for command `db_query`: invalid type: string \"x\", expected a sequence"},
        {"db_migrate", {{"sql", "SELECT 1"}, {"version", "1"}},
         "invalid args `version` for command `db_migrate`: invalid type: string \"1\", expected i64"},
        {"db_migrate", {{"sql", "SELECT 1"}, {"version", json::parse("18446744073709551615")}},
         "invalid args `version` for command `db_migrate`: invalid value: integer `18446744073709551615`, expected "
         "i64"},
        {"meta_set", {{"key", "k"}, {"value", nullptr}},
         "invalid args `value` for command `meta_set`: invalid type: null, expected a string"},
        // The first failing argument answers; later ones are not examined.
        {"meta_set", json::object(), "invalid args `key` for command `meta_set`: command meta_set missing required key key"},
    };
    for (const auto& c : cases) EXPECT_EQ(app.failure(c.command, c.args), c.answer) << c.args;
    // Extra keys are ignored.
    EXPECT_EQ(app.value("db_query", {{"sql", "SELECT 1 AS a"}, {"params", json::array()}, {"extra", true}}),
              json::parse(R"([{"a":1}])"));
}

// Integers past 64 bits are still integers to the page, not floating point.
TEST(Router, OutOfRangeIntegersAreCalledIntegers) {
    TempDir dir;
    TestApp app(dir);
    struct Case {
        const char* command;
        std::string args, answer;
    } cases[] = {
        {"db_migrate", R"({"sql": "SELECT 1", "version": 18446744073709551616})",
         "invalid args `version` for command `db_migrate`: invalid value: integer `18446744073709551616`, expected i64"},
        {"db_migrate", R"({"sql": "SELECT 1", "version": -9223372036854775809})",
         "invalid args `version` for command `db_migrate`: invalid value: integer `-9223372036854775809`, expected i64"},
        {"import_preview_page", R"({"offset": -99999999999999999999, "limit": 1})",
         "invalid args `offset` for command `import_preview_page`: invalid value: integer `-99999999999999999999`, "
         "expected u64"},
        {"meta_set", R"({"key": 123456789012345678901234567890, "value": "v"})",
         "invalid args `key` for command `meta_set`: invalid type: integer `123456789012345678901234567890`, expected "
         "a string"},
        {"db_migrate", R"({"sql": "SELECT 1", "version": 1e3})",
         "invalid args `version` for command `db_migrate`: invalid type: floating point `1000`, expected i64"},
    };
    for (const auto& c : cases) EXPECT_EQ(app.call_text(c.command, c.args).text, c.answer) << c.args;
}

TEST(Router, ArgumentKinds) {
    const json object = {{"text", "t"},       {"null", nullptr},           {"neg", -3},
                         {"big", json::parse("18446744073709551615")},     {"frac", 1.5},
                         {"flag", true},      {"texts", {"a", "b"}},       {"ints", {1, -2}},
                         {"mixed", {1, "a"}}, {"headers", {{"A", "b"}}},   {"badheaders", {{"A", 1}}}};
    auto doc = brackwin::json::Doc::from(object);
    Args a("cmd", doc.root());
    EXPECT_EQ(*a.optional_text("null"), std::nullopt);
    EXPECT_EQ(*a.optional_text("absent"), std::nullopt);
    EXPECT_EQ(*a.optional_text("text"), std::optional<std::string>("t"));
    EXPECT_EQ(a.optional_text("neg").error(), "invalid args `neg` for command `cmd`: invalid type: integer `-3`, expected a string");
    EXPECT_EQ(*a.i64("neg"), -3);
    EXPECT_EQ(*a.u64("big"), UINT64_MAX);
    EXPECT_EQ(a.u64("neg").error(), "invalid args `neg` for command `cmd`: invalid value: integer `-3`, expected u64");
    EXPECT_EQ(a.u64("frac").error(), "invalid args `frac` for command `cmd`: invalid type: floating point `1.5`, expected u64");
    EXPECT_EQ(*a.boolean("flag"), true);
    EXPECT_EQ(*a.texts("texts"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(*a.i64_list("ints"), (std::vector<int64_t>{1, -2}));
    EXPECT_EQ(a.texts("mixed").error(), "invalid args `mixed` for command `cmd`: invalid type: integer `1`, expected a string");
    EXPECT_EQ(a.text_object("headers")->at("A"), "b");
    EXPECT_FALSE(a.text_object("badheaders").ok());
    EXPECT_EQ(a.values("absent").error(), "invalid args `absent` for command `cmd`: command cmd missing required key absent");
}

}  // namespace
