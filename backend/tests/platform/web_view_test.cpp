// The page's bridge in a real web view: calls travel through the script-message
// channel to the bridge and back (also when a worker answers), the key and the
// permission set hold, events reach the page's listeners from any thread, and
// other origins get no bridge at all.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "../test_support.hpp"
#include "bridge/bridge.hpp"
#include "platform/command_channel.hpp"
#include "platform/gtk_runtime.hpp"
#include "gtk_loop.hpp"

namespace {

using namespace brackwin;
using namespace std::chrono_literals;

using brackwin::testing::run_loop_until;

// Evaluates `script` in the page and answers its value as text.
std::string evaluate(WebKitWebView* view, const std::string& script) {
    struct Result {
        bool done = false;
        std::string text;
    } result;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
            auto* r = static_cast<Result*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error);
            if (value) {
                char* s = jsc_value_to_string(value);
                r->text = s ? s : "";
                g_free(s);
                g_object_unref(value);
            } else {
                r->text = std::string("error: ") + (error ? error->message : "?");
                if (error) g_error_free(error);
            }
            r->done = true;
        },
        &result);
    EXPECT_TRUE(run_loop_until([&] { return result.done; }));
    return result.text;
}

constexpr const char* kKey = "HelloWorldHelloWorld";

// A web view with the channel and the page scripts, as the window has them.
WebKitWebView* view_with_bridge(platform::CommandChannel* channel = nullptr) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // Without a channel the message handler still exists, as the bridge script needs it.
    const bool registered =
        channel ? platform::connect_command_channel(manager, channel)
                : webkit_user_content_manager_register_script_message_handler_with_reply(manager, "brackwin", nullptr);
    EXPECT_TRUE(registered);
    platform::install_page_scripts(manager, kKey);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
    g_object_unref(manager);
    return view;
}

void load(WebKitWebView* view, const char* uri) {
    bool loaded = false;
    auto on_load = +[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
    };
    gulong id = g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &loaded);
    webkit_web_view_load_html(view, "<!doctype html><title>t</title>", uri);
    EXPECT_TRUE(run_loop_until([&] { return loaded; })) << uri;
    g_signal_handler_disconnect(view, id);
}

// A plugin of test commands: one answers from a worker, one fails inline.
commands::Answer echo(commands::AppHandle&, const commands::Args& args) {
    return commands::Answer::json(std::string(args.value().raw()));
}
commands::Answer refuse(commands::AppHandle&, const commands::Args&) {
    return commands::Answer::failure("refused: \"quoted\"\n");
}
constexpr bridge::PluginCommand kTestCommands[] = {
    {"echo", commands::Runs::Task, echo},
    {"refuse", commands::Runs::Inline, refuse},
};

TEST(CommandChannel, CarriesCallsAndAnswersBetweenThePageAndTheBridge) {
    brackwin::testing::TempDir dir;
    brackwin::testing::TestApp app(dir);
    platform::GtkRuntime runtime(2, "Brackwin");
    bridge::Bridge bridge(kKey, bridge::PermissionSet({"plugin:test|echo", "plugin:test|refuse", "db_path"}, "main"),
                          {bridge::Plugin{"test", kTestCommands}}, commands::AppHandle{app.states(), runtime});
    platform::CommandChannel channel{bridge, runtime, "main", nullptr};
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    WebKitWebView* view = view_with_bridge(&channel);
    channel.view = view;
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    load(view, "brackwin://localhost/index.html");

    evaluate(view, R"JS(
      window.r = {};
      const keep = (name, p) => p.then((v) => { r[name] = ["ok", v]; }, (e) => { r[name] = ["err", e]; });
      const b = window.__BRACKWIN__;
      keep("echo", b.invoke("plugin:test|echo", { n: 1, s: "café", list: [null, true] }));
      keep("refuse", b.invoke("plugin:test|refuse"));
      keep("path", b.invoke("db_path"));
      keep("outside", b.invoke("db_query", { sql: "SELECT 1", params: [] }));
      keep("nokey", window.webkit.messageHandlers.brackwin.postMessage(JSON.stringify({ cmd: "db_path", args: {} }))
        .then((reply) => JSON.parse(reply)));
      0)JS");
    const std::string expected_path = nlohmann::json(dir.file("books.sqlite3")).dump();
    const std::pair<const char*, std::string> expected[] = {
        {"echo", R"(["ok",{"n":1,"s":"café","list":[null,true]}])"},
        {"refuse", R"(["err","refused: \"quoted\"\n"])"},
        {"path", "[\"ok\"," + expected_path + "]"},
        {"outside", R"(["err","Command db_query not allowed by ACL"])"},
        {"nokey", "[\"ok\",{\"err\":\"" + std::string(bridge::kInvokeKeyRefusal) + "\"}]"},
    };
    ASSERT_TRUE(run_loop_until([&] { return evaluate(view, "String(Object.keys(r).length)") == "5"; }));
    for (const auto& [name, answer] : expected)
        EXPECT_EQ(evaluate(view, std::string("JSON.stringify(r.") + name + ")"), answer) << name;

    channel.view = nullptr;
    gtk_widget_destroy(window);
    runtime.shut_down();
}

TEST(Events, ReachThePageListenersFromAnyThread) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    WebKitWebView* view = view_with_bridge();
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    load(view, "brackwin://localhost/index.html");
    ASSERT_EQ(evaluate(view, "typeof window.__BRACKWIN__"), "object");
    evaluate(view,
             "window.seen = []; window.stop = window.__BRACKWIN__.listen('import-progress', (e) => seen.push(e));"
             "window.__BRACKWIN__.listen('other', (e) => seen.push(e)); 0");

    {
        platform::GtkRuntime runtime(2, "Brackwin");
        runtime.attach(GTK_WINDOW(window), view);
        runtime.emit("import-progress", R"({"stage":"parse","frac":0})");
        std::thread worker([&] { runtime.emit("import-progress", R"({"stage":"done","frac":1.0})"); });
        worker.join();
        const std::string expected =
            R"([{"event":"import-progress","payload":{"stage":"parse","frac":0}},)"
            R"({"event":"import-progress","payload":{"stage":"done","frac":1}}])";
        std::string seen;
        EXPECT_TRUE(run_loop_until([&] { return (seen = evaluate(view, "JSON.stringify(seen)")) == expected; }))
            << seen;

        // After unlisten, the listener hears nothing more.
        evaluate(view, "stop(); seen.length = 0; 0");
        runtime.emit("import-progress", "null");
        runtime.emit("other", R"("x")");
        EXPECT_TRUE(run_loop_until([&] {
            return (seen = evaluate(view, "JSON.stringify(seen)")) == R"([{"event":"other","payload":"x"}])";
        })) << seen;
        runtime.attach(nullptr, nullptr);
    }
    gtk_widget_destroy(window);
}

TEST(PageScripts, AreNotInjectedIntoOtherOrigins) {
    WebKitWebView* view = view_with_bridge();
    g_object_ref_sink(view);

    for (const char* origin : {"https://example.com/index.html", "brackwin://localhost.evil/index.html"}) {
        load(view, origin);
        EXPECT_EQ(evaluate(view, "typeof window.__BRACKWIN__"), "undefined") << origin;
    }
    g_object_unref(view);
}

}  // namespace
