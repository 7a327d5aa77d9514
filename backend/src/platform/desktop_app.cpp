#include "platform/desktop_app.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <thread>

#include "app/setup.hpp"
#include "base/fatal.hpp"
#include "base/workers.hpp"
#include "bridge/bridge.hpp"
#include "platform/command_channel.hpp"
#include "platform/gtk_runtime.hpp"
#include "platform/painting.hpp"
#include "platform/tooltips.hpp"

namespace brackwin::platform {

namespace {

struct Desktop {
    const config::AppConfig& config;
    GtkRuntime& runtime;
    CommandChannel& channel;
};

// --- the page, from memory ---

void serve_asset(WebKitURISchemeRequest* request, gpointer user_data) {
    auto* desktop = static_cast<Desktop*>(user_data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string_view path = raw_path ? raw_path : "";
    std::optional<assets::Asset> asset;
    if (uri && bridge::is_app_page(uri))
        asset = assets::find_asset(desktop->config.assets, path == "/" ? "/index.html" : path);
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not part of the page", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const gsize size = asset->bytes.size();
    GBytes* bytes = g_bytes_new(asset->bytes.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, std::string(asset->content_type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", desktop->config.content_security_policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// --- navigation: the window never leaves its own page ---

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!uri || !bridge::is_app_page(uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;  // WebKit's default for everything else
}

void on_destroy(GtkWidget*, gpointer user_data) {
    auto* desktop = static_cast<Desktop*>(user_data);
    desktop->channel.view = nullptr;
    desktop->runtime.attach(nullptr, nullptr);
    gtk_main_quit();
}

}  // namespace

int run_desktop(const config::AppConfig& config, const std::string& invoke_key) {
    prefer_cpu_painting_without_gpu();
    // Names the window class and WebKit's own storage folders after the program.
    g_set_prgname(config.package_name.c_str());
    g_set_application_name(config.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) fatal("error while running Brackwin: cannot open the display");

    // Opening the data file and its check (which reads all of it) run beside the start of the
    // window and of WebKit's page load; the shared states exist before any call of the page is
    // handled, because the first one waits for them. The check goes on beside the page's first
    // reads, and every write waits for it.
    state::AppStates states;
    const unsigned workers = std::max(worker_count(available_parallelism()), 2u);
    GtkRuntime runtime(workers, config.product_name);
    StartUp start_up;
    start_up.opener = std::thread([&states, &start_up, &runtime] {
        auto made = app::setup_app(app::setup_input_from_environment());
        if (made) {
            states = std::move(*made);
            start_up.check = std::make_unique<commands::StartCheck>(commands::AppHandle{states, runtime});
        } else {
            start_up.error = made.error();
        }
        start_up.done.store(true);
    });

    bridge::Bridge bridge(invoke_key, config.permissions, {bridge::dialog_plugin()},
                          commands::AppHandle{states, runtime});
    CommandChannel channel{bridge, runtime, config.window.label, nullptr, &start_up};
    Desktop desktop{config, runtime, channel};

    WebKitWebContext* context = webkit_web_context_get_default();
    const std::string scheme(bridge::kPageScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, &desktop, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    if (!connect_command_channel(manager, &channel))
        fatal("error while running Brackwin: the command channel could not be registered");
    install_page_scripts(manager, invoke_key);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), config.window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.window.width, config.window.height);
    GdkGeometry hints{};
    hints.min_width = config.window.min_width;
    hints.min_height = config.window.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (config.window.icon) {
        // The pixels are a constant of the program, so the image borrows them.
        GdkPixbuf* icon = gdk_pixbuf_new_from_data(config.window.icon->data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                   config::kIconSize, config::kIconSize, config::kIconSize * 4,
                                                   nullptr, nullptr);
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        g_object_unref(icon);
    }

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              manager, nullptr));
    g_object_unref(manager);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (!composite_layers())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    drop_tooltips_of_removed_elements(view);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    channel.view = view;
    runtime.attach(GTK_WINDOW(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &desktop);

    const std::string start = std::string(bridge::kPageOrigin) + config.window.page;
    webkit_web_view_load_uri(view, start.c_str());
    gtk_widget_show_all(window);
    // A failed start-up ends the program even when the page never calls.
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* channel = static_cast<CommandChannel*>(data);
            if (!channel->start_up->done.load()) return G_SOURCE_CONTINUE;
            if (!channel->start_up->wait()) channel->runtime.exit(1);
            return G_SOURCE_REMOVE;
        },
        &channel);
    gtk_main();

    const bool started = start_up.wait();
    // A check still running is cut short before the workers that wait for it are.
    if (start_up.check) start_up.check->stop();
    runtime.shut_down();
    if (!started) return 1;
    return runtime.exit_status();
}

}  // namespace brackwin::platform
