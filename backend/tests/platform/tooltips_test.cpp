// A tooltip leaves the screen with its element: the pointer rests on an element
// with a title until GTK shows its tooltip, the page removes the element, and the
// tooltip goes without the pointer moving.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gtk_loop.hpp"
#include "platform/tooltips.hpp"

namespace {

using brackwin::testing::run_loop_until;

// Whether GTK shows a tooltip window.
bool tooltip_on_screen() {
    GList* windows = gtk_window_list_toplevels();
    bool shown = false;
    for (GList* w = windows; w != nullptr; w = w->next)
        shown = shown || (gtk_widget_get_visible(GTK_WIDGET(w->data)) &&
                          (g_str_equal(G_OBJECT_TYPE_NAME(w->data), "GtkTooltipWindow") ||
                           g_str_equal(gtk_widget_get_name(GTK_WIDGET(w->data)), "gtk-tooltip")));
    g_list_free(windows);
    return shown;
}

TEST(Tooltips, GoWhenTheirElementIsRemoved) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    brackwin::platform::drop_tooltips_of_removed_elements(view);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    bool loaded = false;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                     }),
                     &loaded);
    webkit_web_view_load_html(view,
                              "<!doctype html><body style='margin:0'><div id=tip title='Only while I am here' "
                              "style='position:fixed;inset:0'></div>",
                              "about:blank");
    gtk_widget_show_all(window);
    ASSERT_TRUE(run_loop_until([&] { return loaded && gtk_widget_get_mapped(GTK_WIDGET(view)); }));

    // The pointer comes to rest in the middle of the view.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(view));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk_window)));
    int x = 0, y = 0;
    gdk_window_get_origin(gdk_window, &x, &y);
    gdk_device_warp(pointer, gdk_window_get_screen(gdk_window), x + 200, y + 150);
    ASSERT_TRUE(run_loop_until([&] { return gtk_widget_get_has_tooltip(GTK_WIDGET(view)) && tooltip_on_screen(); }));

    bool removed = false;
    webkit_web_view_evaluate_javascript(
        view, "document.getElementById('tip').remove()", -1, nullptr, nullptr, nullptr,
        +[](GObject*, GAsyncResult*, gpointer data) { *static_cast<bool*>(data) = true; }, &removed);
    ASSERT_TRUE(run_loop_until([&] { return removed; }));
    EXPECT_TRUE(run_loop_until([&] { return !tooltip_on_screen(); }));
    gtk_widget_destroy(window);
}

}  // namespace
