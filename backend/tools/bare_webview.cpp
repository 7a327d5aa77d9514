// A bare WebKitGTK window, for measurements: what the platform itself costs between a key and the
// screen, with none of the program in it. It opens a window of the program's size holding either a
// page at a URI or one lone text field (accessible name "Bare"), so a key-latency run can type into it
// exactly as into the program's window.
//   bare_webview [URI]             no URI: the lone text field
//   BARE_WEBVIEW_HW=default|never|always   the hardware-acceleration policy: WebKit's own, off or on
//                                          (unset: the program's, off without a GPU, else WebKit's own)
// Without a GPU it paints on the CPU, as the program does.
// Prints the policy in force on standard error; ends when its window is closed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/painting.hpp"

namespace {

constexpr const char* lone_field =
    "<!doctype html><html><body style='margin:0;font:13px sans-serif'>"
    "<input aria-label='Bare' value='6.5' style='margin:120px 0 0 640px;width:300px;font:13px sans-serif'>"
    "</body></html>";

void set_policy(WebKitSettings* settings, const char* wanted) {
    const std::string_view policy = wanted ? wanted : brackwin::platform::composite_layers() ? "default" : "never";
    if (policy == "never")
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    else if (policy == "always")
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
}

} // namespace

int main(int argc, char** argv) {
    brackwin::platform::prefer_cpu_painting_without_gpu();
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare WebView");
    gtk_window_set_default_size(GTK_WINDOW(window), 1360, 860);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    set_policy(settings, std::getenv("BARE_WEBVIEW_HW"));
    std::fprintf(stderr, "hardware acceleration policy %d\n", webkit_settings_get_hardware_acceleration_policy(settings));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    if (argc > 1)
        webkit_web_view_load_uri(view, argv[1]);
    else
        webkit_web_view_load_html(view, lone_field, "http://localhost/");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
