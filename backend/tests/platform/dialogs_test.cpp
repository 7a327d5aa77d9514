// The native dialogs of the desktop run time with real GTK widgets in a virtual
// display: pick_path and the dialog plugin's commands run on a worker, the
// dialog opens on the GTK thread, and the test answers it the way a user does
// (closing it, or choosing a name and accepting).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge.hpp"
#include "commands/router.hpp"
#include "platform/gtk_runtime.hpp"
#include "gtk_loop.hpp"

namespace {

using namespace brackwin;
using namespace std::chrono_literals;

using brackwin::testing::run_loop_until;

GtkWindow* find_dialog() {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
        if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_WINDOW(l->data);
    g_list_free(all);
    return found;
}

struct FilterShape {
    std::string name;
    std::vector<std::string> patterns;
    bool operator==(const FilterShape&) const = default;
};

std::vector<FilterShape> filters_of(GtkFileChooser* chooser) {
    std::vector<FilterShape> out;
    GSList* list = gtk_file_chooser_list_filters(chooser);
    for (GSList* l = list; l; l = l->next) {
        auto* filter = GTK_FILE_FILTER(l->data);
        FilterShape shape{gtk_file_filter_get_name(filter), {}};
        GVariant* v = gtk_file_filter_to_gvariant(filter);
        GVariantIter* rules = nullptr;
        g_variant_get(v, "(&sa(us))", nullptr, &rules);
        guint32 kind = 0;
        const char* pattern = nullptr;
        while (g_variant_iter_loop(rules, "(u&s)", &kind, &pattern)) shape.patterns.emplace_back(pattern);
        g_variant_iter_free(rules);
        g_variant_unref(v);
        out.push_back(std::move(shape));
    }
    g_slist_free(list);
    return out;
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_widget_show(window_);
        runtime_.attach(GTK_WINDOW(window_), nullptr);
    }
    void TearDown() override {
        runtime_.attach(nullptr, nullptr);
        gtk_widget_destroy(window_);
    }

    // Calls a command through the router, answers its dialog with `act`, and
    // answers the command's reply.
    commands::Answer call_router(const std::string& name, const nlohmann::json& args,
                                 const std::function<void(GtkWindow*)>& act) {
        auto promise = std::make_shared<std::promise<commands::Answer>>();
        auto future = promise->get_future();
        auto call = commands::Call::from_text(name, args.dump(), [promise](commands::Answer a) {
            promise->set_value(std::move(a));
        });
        EXPECT_TRUE(call);
        commands::AppHandle app{states_, runtime_};
        EXPECT_TRUE(commands::app_invoke_handler(app, std::move(*call)));
        return answer_dialog(future, act);
    }

    commands::Answer call_plugin(const std::string& name, const nlohmann::json& args,
                                 const std::function<void(GtkWindow*)>& act) {
        bridge::Bridge b("HelloWorldHelloWorld", bridge::PermissionSet::for_app(), {bridge::dialog_plugin()},
                         commands::AppHandle{states_, runtime_});
        auto promise = std::make_shared<std::promise<commands::Answer>>();
        auto future = promise->get_future();
        nlohmann::json message{{"cmd", name}, {"args", args}, {"key", "HelloWorldHelloWorld"}};
        b.handle(message.dump(), {"main", "brackwin://localhost/index.html"},
                 [promise](commands::Answer a) { promise->set_value(std::move(a)); });
        return answer_dialog(future, act);
    }

    commands::Answer answer_dialog(std::future<commands::Answer>& future,
                                   const std::function<void(GtkWindow*)>& act) {
        GtkWindow* dialog = nullptr;
        EXPECT_TRUE(run_loop_until([&] { return (dialog = find_dialog()) != nullptr; })) << "no dialog opened";
        if (dialog) {
            EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(window_));
            act(dialog);
        }
        EXPECT_TRUE(run_loop_until([&] { return future.wait_for(0s) == std::future_status::ready; }));
        return future.get();
    }

    static void close_like_a_user(GtkWindow* dialog) { gtk_window_close(dialog); }

    // A save dialog ignores "Save" while it still loads its folder; like a user,
    // press it again a moment later until the dialog goes away.
    static void accept_like_a_user(GtkWindow* dialog) {
        auto** slot = new GtkWindow*(dialog);
        g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(slot));
        g_timeout_add(
            100,
            [](gpointer data) -> gboolean {
                auto** slot = static_cast<GtkWindow**>(data);
                if (*slot && gtk_widget_get_visible(GTK_WIDGET(*slot))) {
                    gtk_dialog_response(GTK_DIALOG(*slot), GTK_RESPONSE_ACCEPT);
                    return G_SOURCE_CONTINUE;
                }
                if (*slot) g_object_remove_weak_pointer(G_OBJECT(*slot), reinterpret_cast<gpointer*>(slot));
                delete slot;
                return G_SOURCE_REMOVE;
            },
            slot);
    }

    GtkWidget* window_ = nullptr;
    state::AppStates states_;  // pick_path and the dialogs touch no shared state
    platform::GtkRuntime runtime_{2, "Brackwin"};
};

TEST_F(Dialogs, PickPathOpensOneDialogPerModeAndClosingItAnswersNull) {
    struct Case {
        std::string mode;
        GtkFileChooserAction action;
    };
    const Case cases[] = {
        {"open", GTK_FILE_CHOOSER_ACTION_OPEN},
        {"anything", GTK_FILE_CHOOSER_ACTION_OPEN},
        {"save", GTK_FILE_CHOOSER_ACTION_SAVE},
        {"folder", GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER},
    };
    for (const auto& c : cases) {
        nlohmann::json args{{"mode", c.mode}, {"title", "Open a data file"}, {"exts", {"varnel", "sqlite3"}}};
        auto answer = call_router("pick_path", args, [&](GtkWindow* dialog) {
            EXPECT_STREQ(gtk_window_get_title(dialog), "Open a data file");
            EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), c.action) << c.mode;
            EXPECT_EQ(filters_of(GTK_FILE_CHOOSER(dialog)),
                      (std::vector<FilterShape>{{"Open a data file", {"*.varnel", "*.sqlite3"}}}));
            close_like_a_user(dialog);
        });
        EXPECT_TRUE(answer.ok) << c.mode << ": " << answer.text;
        EXPECT_EQ(answer.text, "null") << c.mode;
    }
}

TEST_F(Dialogs, PickPathWithoutExtensionsHasNoFilter) {
    const nlohmann::json args{{"mode", "open"}, {"title", "Pick"}, {"exts", nlohmann::json::array()}};
    auto answer = call_router("pick_path", args, [](GtkWindow* dialog) {
        EXPECT_TRUE(filters_of(GTK_FILE_CHOOSER(dialog)).empty());
        close_like_a_user(dialog);
    });
    EXPECT_EQ(answer.text, "null");
}

TEST_F(Dialogs, SaveAnswersTheTypedNameUnchangedWithoutAddingAnExtension) {
    const std::string folder = std::filesystem::temp_directory_path().string();
    const nlohmann::json args{
        {"mode", "save"}, {"title", "Export CSV"}, {"exts", {"csv"}}, {"defaultName", "report.csv"}};
    auto answer = call_router("pick_path", args, [&](GtkWindow* dialog) {
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        char* proposed = gtk_file_chooser_get_current_name(chooser);
        EXPECT_STREQ(proposed, "report.csv");
        g_free(proposed);
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
        gtk_file_chooser_set_current_name(chooser, "brackwin-dialog-test-report");
        accept_like_a_user(dialog);
    });
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(nlohmann::json::parse(answer.text), folder + "/brackwin-dialog-test-report");
}

TEST_F(Dialogs, MessageAnswersTheChosenButton) {
    struct Case {
        nlohmann::json args;
        GtkResponseType user;
        std::string answer;
    };
    const Case cases[] = {
        {{{"message", "Import anyway?"}, {"buttons", "OkCancel"}}, GTK_RESPONSE_OK, "\"Ok\""},
        {{{"message", "Import anyway?"}, {"buttons", "OkCancel"}}, GTK_RESPONSE_CANCEL, "\"Cancel\""},
        {{{"message", "Import anyway?"}, {"buttons", "OkCancel"}}, GTK_RESPONSE_DELETE_EVENT, "\"Cancel\""},
        {{{"message", "Saved."}}, GTK_RESPONSE_DELETE_EVENT, "\"Ok\""},
    };
    for (const auto& c : cases) {
        auto answer = call_plugin("plugin:dialog|message", c.args, [&](GtkWindow* dialog) {
            EXPECT_STREQ(gtk_window_get_title(dialog), "Brackwin");
            gchar* text = nullptr;
            g_object_get(dialog, "text", &text, nullptr);
            EXPECT_EQ(std::string(text ? text : ""), c.args["message"].get<std::string>());
            g_free(text);
            gtk_dialog_response(GTK_DIALOG(dialog), c.user);
        });
        EXPECT_TRUE(answer.ok) << answer.text;
        EXPECT_EQ(answer.text, c.answer) << c.args.dump() << " " << c.user;
    }
}

TEST_F(Dialogs, ThePluginsFileDialogsTakeTheirTitleFiltersAndKind) {
    struct Case {
        std::string command;
        nlohmann::json args;
        GtkFileChooserAction action;
    };
    const nlohmann::json filters = {{{"name", "Data files"}, {"extensions", {"varnel", "db"}}},
                                    {{"name", "CSV"}, {"extensions", {"csv"}}}};
    const Case cases[] = {
        {"plugin:dialog|open", {{"title", "Open"}, {"filters", filters}}, GTK_FILE_CHOOSER_ACTION_OPEN},
        {"plugin:dialog|open", {{"title", "Open"}, {"filters", filters}, {"directory", true}},
         GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER},
        {"plugin:dialog|save", {{"title", "Open"}, {"filters", filters}}, GTK_FILE_CHOOSER_ACTION_SAVE},
    };
    for (const auto& c : cases) {
        auto answer = call_plugin(c.command, c.args, [&](GtkWindow* dialog) {
            EXPECT_STREQ(gtk_window_get_title(dialog), "Open");
            EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), c.action) << c.args.dump();
            EXPECT_EQ(filters_of(GTK_FILE_CHOOSER(dialog)),
                      (std::vector<FilterShape>{{"Data files", {"*.varnel", "*.db"}}, {"CSV", {"*.csv"}}}));
            close_like_a_user(dialog);
        });
        EXPECT_EQ(answer.text, "null") << c.args.dump();
    }
}

TEST_F(Dialogs, AnOpenDialogIsAnsweredAsCancelledWhenTheProgramShutsDown) {
    auto promise = std::make_shared<std::promise<commands::Answer>>();
    auto future = promise->get_future();
    auto call = commands::Call::from_text("pick_path", R"({"mode":"open","title":"T","exts":[]})",
                                          [promise](commands::Answer a) { promise->set_value(std::move(a)); });
    ASSERT_TRUE(call);
    commands::AppHandle app{states_, runtime_};
    ASSERT_TRUE(commands::app_invoke_handler(app, std::move(*call)));
    GtkWindow* dialog = nullptr;
    ASSERT_TRUE(run_loop_until([&] { return (dialog = find_dialog()) != nullptr; }));
    runtime_.shut_down();  // as after the main loop: the waiting worker is released
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(future.get().text, "null");
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace
