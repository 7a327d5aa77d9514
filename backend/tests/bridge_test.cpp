// The command bridge without a display: Z85, the invoke key, the permission set
// and the bridge's dispatch with its exact refusal texts, against the real
// router and a real data file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/z85.hpp"
#include "commands/router.hpp"
#include "test_support.hpp"

namespace {

using namespace brackwin;

// --- Z85 ---

TEST(Z85, EncodesKnownVectors) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
        {{0, 0, 0, 0}, "00000"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
        {{0, 0, 0, 84}, "0000#"},
    };
    for (const auto& c : cases) EXPECT_EQ(bridge::z85_encode(c.bytes), c.text);
}

TEST(Z85, RefusesLengthsThatAreNotWholeGroups) {
    for (size_t n : {1u, 2u, 3u, 5u, 15u}) EXPECT_EQ(bridge::z85_encode(std::vector<uint8_t>(n, 7)), "") << n;
}

// --- the invoke key ---

TEST(InvokeKey, IsTwentyZ85CharactersAndFreshEachRun) {
    const std::string alphabet =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    auto a = bridge::new_invoke_key();
    auto b = bridge::new_invoke_key();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 20u);
    EXPECT_EQ(a->find_first_not_of(alphabet), std::string::npos);
    EXPECT_NE(*a, *b);
}

TEST(InvokeKey, MatchesOnlyTheWholeKey) {
    const std::string key = "HelloWorldHelloWorld";
    struct Case {
        std::string given;
        bool matches;
    };
    const Case cases[] = {
        {key, true},
        {"xelloWorldHelloWorld", false},  // first character
        {"HelloWorldHelloWorlx", false},  // last character
        {"HelloWorldHelloWorl", false},   // a prefix
        {key + "d", false},               // longer
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(bridge::invoke_key_matches(key, c.given), c.matches) << c.given;
    EXPECT_FALSE(bridge::invoke_key_matches("", ""));
}

// --- the permission set ---

TEST(Permissions, GrantsExactlyTheRouterTableAndTheDialogCommands) {
    auto set = bridge::PermissionSet::for_app();
    std::set<std::string, std::less<>> expected;
    for (const auto& spec : commands::command_table()) expected.emplace(spec.name);
    expected.insert({"plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save"});
    EXPECT_EQ(set.keys(), expected);
    EXPECT_EQ(set.keys().size(), commands::command_table().size() + 3);
}

TEST(Permissions, AllowsOnlyTheMainWindowOnItsOwnPages) {
    auto set = bridge::PermissionSet::for_app();
    struct Case {
        std::string key, window, uri;
        bool allowed;
    };
    const std::string page = "brackwin://localhost/index.html";
    const Case cases[] = {
        {"db_query", "main", page, true},
        {"db_query", "main", "brackwin://localhost", true},
        {"perf_log", "main", "brackwin://localhost/assets/x.js?y#z", true},
        {"plugin:dialog|message", "main", page, true},
        {"plugin:dialog|save", "main", page, true},
        // other windows
        {"db_query", "settings", page, false},
        {"db_query", "", page, false},
        // other origins
        {"db_query", "main", "https://example.com/index.html", false},
        {"db_query", "main", "http://localhost/index.html", false},
        {"db_query", "main", "brackwin://localhost.evil/index.html", false},
        {"db_query", "main", "brackwin://localhost:8080/index.html", false},
        {"db_query", "main", "brackwin://localhost@evil/index.html", false},
        {"db_query", "main", "brackwin://other/index.html", false},
        {"db_query", "main", "about:blank", false},
        {"db_query", "main", "", false},
        // names outside the set
        {"db_Query", "main", page, false},
        {"db_query ", "main", page, false},
        {"db", "main", page, false},
        {"plugin:window|close", "main", page, false},
        {"plugin:window|title", "main", page, false},
        {"plugin:dialog|ask", "main", page, false},
        {"plugin:event|listen", "main", page, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(set.allows(c.key, {c.window, c.uri}), c.allowed) << c.key << " from " << c.window << " at " << c.uri;
}

// --- the bridge ---

class BridgeTest : public ::testing::Test {
protected:
    commands::AppHandle handle() { return commands::AppHandle{app_.states(), runtime_}; }

    bridge::Bridge app_bridge() {
        return bridge::Bridge(std::string(kKey), bridge::PermissionSet::for_app(), {bridge::dialog_plugin()},
                              handle());
    }

    // The one answer of a call, waiting for task commands.
    static commands::Answer call(bridge::Bridge& b, const std::string& message, std::string_view window = "main",
                                 std::string_view uri = "brackwin://localhost/index.html") {
        auto answered = std::make_shared<std::promise<commands::Answer>>();
        auto future = answered->get_future();
        b.handle(message, {window, uri}, [answered](commands::Answer a) { answered->set_value(std::move(a)); });
        return future.get();
    }

    static std::string message(std::string_view cmd, const nlohmann::json& args,
                               std::optional<std::string> key = std::string(kKey)) {
        nlohmann::json m{{"cmd", cmd}, {"args", args}};
        if (key) m["key"] = *key;
        return m.dump();
    }

    static constexpr std::string_view kKey = "HelloWorldHelloWorld";
    brackwin::testing::TempDir dir_;
    brackwin::testing::TestApp app_{dir_};
    brackwin::testing::PoolRuntime runtime_;
};

TEST_F(BridgeTest, AnswersAnAllowedCallThroughTheRouter) {
    auto b = app_bridge();
    auto answer = call(b, message("db_query", {{"sql", "SELECT 1 + 1 AS two"}, {"params", nlohmann::json::array()}}));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.text, R"([{"two":2}])");
    EXPECT_EQ(bridge::reply_text(answer), R"({"ok":[{"two":2}]})");
}

TEST_F(BridgeTest, RefusesAMissingOrWrongKeyWithoutNamingEitherKey) {
    auto b = app_bridge();
    const nlohmann::json args{{"sql", "SELECT 1"}, {"params", nlohmann::json::array()}};
    const std::string wrong = "HelloWorldHelloWorlx";
    const std::string cases[] = {
        message("db_query", args, std::nullopt),
        message("db_query", args, wrong),
        message("db_query", args, ""),
        R"({"cmd":"db_query","args":{},"key":12})",
        "not json",
        R"(["db_query"])",
    };
    for (const auto& m : cases) {
        auto answer = call(b, m);
        EXPECT_FALSE(answer.ok) << m;
        EXPECT_EQ(answer.text, bridge::kInvokeKeyRefusal) << m;
        EXPECT_EQ(answer.text.find(kKey), std::string::npos);
        EXPECT_EQ(answer.text.find(wrong), std::string::npos);
    }
}

TEST_F(BridgeTest, RefusesCommandsOutsideTheSetAndCallsFromElsewhere) {
    auto b = app_bridge();
    const nlohmann::json args{{"sql", "SELECT 1"}, {"params", nlohmann::json::array()}};
    struct Case {
        std::string cmd, window, uri, text;
    };
    const Case cases[] = {
        {"db_query", "settings", "brackwin://localhost/index.html", "Command db_query not allowed by ACL"},
        {"db_query", "main", "https://example.com/", "Command db_query not allowed by ACL"},
        {"db_query", "main", "brackwin://localhost.evil/", "Command db_query not allowed by ACL"},
        {"db_Query", "main", "brackwin://localhost/index.html", "Command db_Query not allowed by ACL"},
        {"db", "main", "brackwin://localhost/index.html", "Command db not allowed by ACL"},
        {"plugin:window|close", "main", "brackwin://localhost/index.html",
         "Command plugin:window|close not allowed by ACL"},
    };
    for (const auto& c : cases) {
        auto answer = call(b, message(c.cmd, args), c.window, c.uri);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.text);
    }
}

TEST_F(BridgeTest, ReportsAGrantThatNoPluginOrCommandServes) {
    // A set that grants more than the program serves: the plugin and router refusals.
    bridge::Bridge b(std::string(kKey), bridge::PermissionSet({"plugin:dialog|message", "db_nope"}, "main"), {},
                     handle());
    auto plugin = call(b, message("plugin:dialog|message", {{"message", "hi"}}));
    EXPECT_EQ(plugin.text, "plugin dialog not found");
    auto command = call(b, message("db_nope", nlohmann::json::object()));
    EXPECT_EQ(command.text, "Command db_nope not found");
}

TEST_F(BridgeTest, RunsPluginCommandsAsTasksWithTheirArgumentChecks) {
    auto b = app_bridge();
    // Without a window there is no dialog to show: the run time's refusal comes back.
    auto shown = call(b, message("plugin:dialog|message", {{"message", "hi"}, {"buttons", "OkCancel"}}));
    EXPECT_EQ(shown.text, "native dialogs need the desktop window");
    auto missing = call(b, message("plugin:dialog|message", nlohmann::json::object()));
    EXPECT_EQ(missing.text,
              "invalid args `message` for command `plugin:dialog|message`: command plugin:dialog|message missing "
              "required key message");
    auto filters = call(b, message("plugin:dialog|open", {{"filters", "csv"}}));
    EXPECT_EQ(filters.text,
              "invalid args `filters` for command `plugin:dialog|open`: invalid type: string \"csv\", expected a "
              "sequence");
    auto extensions = call(b, message("plugin:dialog|save", {{"filters", {{{"name", "CSV"}}}}}));
    EXPECT_EQ(extensions.text,
              "invalid args `filters` for command `plugin:dialog|save`: each filter is an object of a text `name` "
              "and a list of texts `extensions`");
    auto directory = call(b, message("plugin:dialog|open", {{"directory", "yes"}}));
    EXPECT_EQ(directory.text,
              "invalid args `directory` for command `plugin:dialog|open`: invalid type: string \"yes\", expected a "
              "boolean");
}

TEST_F(BridgeTest, ArgumentErrorsOfTheRouterPassThroughUnchanged) {
    auto b = app_bridge();
    auto answer = call(b, message("db_query", {{"sql", "SELECT 1"}}));
    EXPECT_EQ(answer.text,
              "invalid args `params` for command `db_query`: command db_query missing required key params");
    EXPECT_EQ(bridge::reply_text(answer),
              R"({"err":"invalid args `params` for command `db_query`: )"
              R"(command db_query missing required key params"})");
}

// What a hostile page would send through the window's bridge is refused there
// as through the router, with the same texts.
TEST_F(BridgeTest, HostilePageCallsAreRefused) {
    auto b = app_bridge();
    const std::string data_file = dir_.file("books.sqlite3");
    const nlohmann::json none = nlohmann::json::array();
    struct Case {
        std::string cmd;
        nlohmann::json args;
        std::string answer;
    };
    const Case cases[] = {
        {"db_query", {{"sql", "SELECT fts3_tokenizer('simple') AS p"}, {"params", none}},
         "SQL rejected: fts3_tokenizer is not allowed"},
        {"db_run", {{"sql", "PRAGMA user_version = 7"}, {"params", none}},
         "SQL rejected: user_version is set by migrations only"},
        {"db_run", {{"sql", "PRAGMA journal_mode = MEMORY"}, {"params", none}},
         "SQL rejected: journal_mode value not allowed"},
        {"db_migrate", {{"sql", "CREATE TABLE x (a)"}, {"version", 1}},
         "SQL rejected: the text of migration 1 is not the one this program ships"},
        {"db_switch", {{"mode", "new"}, {"path", "relative.sqlite3"}},
         "\"relative.sqlite3\" is not a full path. Choose the data file again."},
        {"write_text_file", {{"path", data_file + "-wal"}, {"contents", "x"}},
         "That file belongs to the open data file " + data_file +
             ", and an export must not replace it. Choose another name."},
    };
    for (const auto& c : cases) EXPECT_EQ(call(b, message(c.cmd, c.args)).text, c.answer) << c.cmd;
}

// --- the scripts the window injects ---

TEST(BridgeScripts, CarryTheKeyAsAStringLiteralAndDeliverEvents) {
    const std::string script = bridge::bridge_script("a<b>c\"d");
    EXPECT_NE(script.find(R"(const key = "a<b>c\"d";)"), std::string::npos);
    EXPECT_NE(script.find("window.webkit.messageHandlers.brackwin"), std::string::npos);
    EXPECT_NE(script.find("\"__BRACKWIN__\""), std::string::npos);

    EXPECT_NE(bridge::dialog_init_script().find("buttons: \"OkCancel\""), std::string::npos);
    EXPECT_NE(bridge::dialog_init_script().find("=== \"Ok\""), std::string::npos);

    EXPECT_EQ(bridge::event_script("import-progress", R"({"stage":"parse","frac":0})"),
              R"(window.__BRACKWIN__ && window.__BRACKWIN__.emit("import-progress",{"stage":"parse","frac":0});)");
    EXPECT_EQ(bridge::event_script("a\"b", "null"),
              R"(window.__BRACKWIN__ && window.__BRACKWIN__.emit("a\"b",null);)");
}

}  // namespace
