// Events reach the page in a real web view: the run time evaluates the event
// script on the GTK thread (also when a worker emits), and the injected bridge
// hands the payload to the page's listeners.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "bridge/bridge.hpp"
#include "platform/gtk_runtime.hpp"

namespace {

using namespace brackwin;
using namespace std::chrono_literals;

bool run_loop_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
    }
    return true;
}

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

// A web view with the bridge script installed for our own pages, as the window has it.
WebKitWebView* view_with_bridge() {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    EXPECT_TRUE(webkit_user_content_manager_register_script_message_handler_with_reply(manager, "brackwin", nullptr));
    const std::string allow = std::string(bridge::kPageOrigin) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(
        bridge::bridge_script("HelloWorldHelloWorld").c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
    g_object_unref(manager);
    return view;
}

TEST(Events, ReachThePageListenersFromAnyThread) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    WebKitWebView* view = view_with_bridge();
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);

    bool loaded = false;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                     }),
                     &loaded);
    webkit_web_view_load_html(view, "<!doctype html><title>t</title>", "brackwin://localhost/index.html");
    ASSERT_TRUE(run_loop_until([&] { return loaded; }));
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

TEST(Events, TheBridgeIsNotInjectedIntoOtherOrigins) {
    WebKitWebView* view = view_with_bridge();
    g_object_ref_sink(view);

    for (const char* origin : {"https://example.com/index.html", "brackwin://localhost.evil/index.html"}) {
        bool loaded = false;
        gulong id = g_signal_connect(view, "load-changed",
                                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                                     }),
                                     &loaded);
        webkit_web_view_load_html(view, "<!doctype html><title>t</title>", origin);
        ASSERT_TRUE(run_loop_until([&] { return loaded; }));
        g_signal_handler_disconnect(view, id);
        EXPECT_EQ(evaluate(view, "typeof window.__BRACKWIN__"), "undefined") << origin;
    }
    g_object_unref(view);
}

}  // namespace
