#include "platform/gtk_runtime.hpp"

#include <condition_variable>

#include "bridge/bridge.hpp"
#include "platform/main_loop.hpp"

namespace brackwin::platform {

// One open dialog: the worker waits here until the GTK thread answers, or until
// shut_down answers it as cancelled.
struct GtkRuntime::Waiter {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::optional<std::string> path;  // file dialogs: nothing = cancelled
    bool ok = false;                  // message dialogs

    void finish(std::optional<std::string> chosen, bool agreed) {
        {
            std::lock_guard lock(mutex);
            if (done) return;
            done = true;
            path = std::move(chosen);
            ok = agreed;
        }
        done_cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        done_cv.wait(lock, [this] { return done; });
    }
};

namespace {

constexpr std::string_view kNoDialogOnMainThread = "a dialog cannot wait on the window's own thread";

// The heap cell a GTK signal handler gets: the waiter stays alive until the answer.
struct DialogData {
    std::shared_ptr<GtkRuntime::Waiter> waiter;
    bool ok_only = false;
};

void on_file_response(GtkNativeDialog* native, gint response, gpointer user_data) {
    auto* data = static_cast<DialogData*>(user_data);
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        // NULL for a location that is not a local file: answered as cancelled.
        if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
            chosen = std::string(file);
            g_free(file);
        }
    }
    data->waiter->finish(std::move(chosen), false);
    delete data;
    g_object_unref(native);
}

void on_message_response(GtkDialog* dialog, gint response, gpointer user_data) {
    auto* data = static_cast<DialogData*>(user_data);
    data->waiter->finish(std::nullopt, data->ok_only || response == GTK_RESPONSE_OK);
    delete data;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_file_dialog(GtkWindow* parent, const commands::FileDialog& request, DialogData* data) {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* accept = "_Open";
    if (request.kind == commands::FileDialog::Kind::SaveFile) {
        action = GTK_FILE_CHOOSER_ACTION_SAVE;
        accept = "_Save";
    } else if (request.kind == commands::FileDialog::Kind::PickFolder) {
        action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        accept = "_Select";
    }
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(request.title.c_str(), parent, action, accept, "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    for (const auto& f : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    if (request.proposed_name && !request.proposed_name->empty()) {
        const std::string& name = *request.proposed_name;
        if (g_path_is_absolute(name.c_str())) {
            gtk_file_chooser_set_filename(chooser, name.c_str());
        } else if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            // GTK's open and folder pickers have no name field to propose a name in.
            gtk_file_chooser_set_current_name(chooser, name.c_str());
        }
    }
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    g_signal_connect(native, "response", G_CALLBACK(on_file_response), data);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

GtkRuntime::GtkRuntime(unsigned workers, std::string dialog_title)
    : main_thread_(std::this_thread::get_id()), dialog_title_(std::move(dialog_title)), pool_(workers) {}

GtkRuntime::~GtkRuntime() { shut_down(); }

void GtkRuntime::attach(GtkWindow* window, WebKitWebView* view) {
    window_ = window;
    view_ = view;
}

void GtkRuntime::shut_down() {
    std::vector<std::shared_ptr<Waiter>> open;
    {
        std::lock_guard lock(waiters_mutex_);
        closing_ = true;
        for (auto& w : waiters_)
            if (auto alive = w.lock()) open.push_back(std::move(alive));
        waiters_.clear();
    }
    for (auto& w : open) w->finish(std::nullopt, false);
    // The commands in turn may hand work to the pool, never the other way round.
    in_turn_.wait_idle();
    pool_.wait_idle();
}

std::shared_ptr<GtkRuntime::Waiter> GtkRuntime::new_waiter() {
    auto waiter = std::make_shared<Waiter>();
    std::lock_guard lock(waiters_mutex_);
    if (closing_) {
        waiter->finish(std::nullopt, false);
        return waiter;
    }
    std::erase_if(waiters_, [](const std::weak_ptr<Waiter>& w) { return w.expired(); });
    waiters_.push_back(waiter);
    return waiter;
}

void GtkRuntime::spawn(std::function<void()> task) { pool_.post(std::move(task)); }

void GtkRuntime::emit(std::string_view event, std::string payload_json) {
    std::string script = bridge::event_script(event, payload_json);
    post_to_main([this, script = std::move(script)] {
        if (!view_) return;
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    });
}

void GtkRuntime::exit(int status) {
    exit_status_.store(status);
    // Deferred, so the command that asked finishes and answers first.
    post_to_main([this] {
        if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
        else gtk_main_quit();
    });
}

Result<std::optional<std::string>> GtkRuntime::choose_path(const commands::FileDialog& dialog) {
    if (on_main_thread()) return error(std::string(kNoDialogOnMainThread));
    auto waiter = new_waiter();
    post_to_main([this, dialog, waiter] {
        if (!window_) {
            waiter->finish(std::nullopt, false);
            return;
        }
        show_file_dialog(window_, dialog, new DialogData{waiter});
    });
    waiter->wait();
    return std::optional<std::string>(waiter->path);
}

Result<bool> GtkRuntime::show_message(const commands::MessageDialog& dialog) {
    if (on_main_thread()) return error(std::string(kNoDialogOnMainThread));
    auto waiter = new_waiter();
    post_to_main([this, dialog, waiter] {
        if (!window_) {
            waiter->finish(std::nullopt, false);
            return;
        }
        GtkWidget* widget = gtk_message_dialog_new(
            window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
            dialog.ok_cancel ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
            dialog.ok_cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", dialog.message.c_str());
        gtk_window_set_title(GTK_WINDOW(widget), dialog.title.value_or(dialog_title_).c_str());
        auto* data = new DialogData{waiter, !dialog.ok_cancel};
        g_signal_connect(widget, "response", G_CALLBACK(on_message_response), data);
        gtk_widget_show(widget);
    });
    waiter->wait();
    return waiter->ok;
}

}  // namespace brackwin::platform
