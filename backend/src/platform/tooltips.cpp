#include "platform/tooltips.hpp"

#include <gtk/gtk.h>

namespace brackwin::platform {

namespace {

constexpr guint kLookAgainMs = 250;

struct Watch {
    GtkWidget* view;
    guint timer = 0;
    // The tooltip is held off while a modal dialog is up, and given back when it closes.
    bool held = false;
};

// A modal dialog of the window (print, file chooser, a select's list) holds GTK's grab; the
// view under it gets no events of the user's, only ours.
bool modal_over(GtkWidget* view) {
    GtkWidget* grab = gtk_grab_get_current();
    return grab != nullptr && grab != view && !gtk_widget_is_ancestor(view, grab);
}

// A motion event at the pointer's place: WebKit finds the element under it anew and
// keeps or clears the tooltip. Nothing is sent while a button is held (a drag).
gboolean look_again(gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    GtkWidget* view = watch->view;
    GdkWindow* window = gtk_widget_get_window(view);
    GdkSeat* seat = window ? gdk_display_get_default_seat(gdk_window_get_display(window)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    double x = -1, y = -1;
    GdkModifierType state{};
    if (pointer != nullptr) gdk_window_get_device_position_double(window, pointer, &x, &y, &state);
    const bool inside = x >= 0 && y >= 0 && x < gdk_window_get_width(window) && y < gdk_window_get_height(window);
    // A motion of ours while a dialog is up would have WebKit draw the tooltip of the element under the
    // pointer over the dialog (the print dialog over its own button's): hide it until the dialog closes.
    if (modal_over(view)) {
        if (!watch->held && gtk_widget_get_has_tooltip(view)) {
            watch->held = true;
            gtk_widget_set_has_tooltip(view, FALSE);
            gtk_widget_trigger_tooltip_query(view);
        }
        return G_SOURCE_CONTINUE;
    }
    if (watch->held) {
        watch->held = false;
        gtk_widget_set_has_tooltip(view, TRUE);
    }
    if (!gtk_widget_get_has_tooltip(view) || !inside) {
        watch->timer = 0;
        return G_SOURCE_REMOVE;
    }
    constexpr auto kButtons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK;
    if ((state & kButtons) != 0) return G_SOURCE_CONTINUE;
    int origin_x = 0, origin_y = 0;
    gdk_window_get_origin(window, &origin_x, &origin_y);
    GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
    motion->motion.window = GDK_WINDOW(g_object_ref(window));
    motion->motion.send_event = TRUE;
    motion->motion.time = GDK_CURRENT_TIME;
    motion->motion.x = x;
    motion->motion.y = y;
    motion->motion.x_root = x + origin_x;
    motion->motion.y_root = y + origin_y;
    motion->motion.state = state;
    gdk_event_set_device(motion, pointer);
    gtk_widget_event(view, motion);
    gdk_event_free(motion);
    return G_SOURCE_CONTINUE;
}

// GTK asks when the pointer rests on the view; WebKit's own handler (after this one) answers.
gboolean on_query_tooltip(GtkWidget*, gint, gint, gboolean keyboard, GtkTooltip*, gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    if (!keyboard && watch->timer == 0) watch->timer = g_timeout_add(kLookAgainMs, look_again, watch);
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    if (watch->timer != 0) g_source_remove(watch->timer);
    delete watch;
}

}  // namespace

void drop_tooltips_of_removed_elements(WebKitWebView* view) {
    auto* watch = new Watch{GTK_WIDGET(view)};
    g_signal_connect(view, "query-tooltip", G_CALLBACK(on_query_tooltip), watch);
    g_signal_connect(view, "destroy", G_CALLBACK(on_destroy), watch);
}

}  // namespace brackwin::platform
