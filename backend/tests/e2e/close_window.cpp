// Test tool: closes the top-level window titled "Brackwin" on the X display the
// way a window manager does when the user clicks the close button, by sending
// it WM_DELETE_WINDOW. Exits 0 when the message was sent, 1 when no such window.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

namespace {

// GTK also names its hidden client-leader window after the program: only a
// window on screen is the one a user can close.
bool is_shown(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

bool has_title(Display* display, Window window, const char* title) {
    XTextProperty property{};
    if (!XGetWMName(display, window, &property) || !property.value) return false;
    bool same = std::strcmp(reinterpret_cast<const char*>(property.value), title) == 0;
    XFree(property.value);
    return same;
}

Window find_window(Display* display, Window root, const char* title) {
    Window parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        if (has_title(display, children[i], title) && is_shown(display, children[i])) found = children[i];
        else found = find_window(display, children[i], title);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const char* title = argc > 1 ? argv[1] : "Brackwin";
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "close_window: cannot open the display\n");
        return 1;
    }
    Window window = find_window(display, DefaultRootWindow(display), title);
    if (!window) {
        std::fprintf(stderr, "close_window: no window titled %s\n", title);
        XCloseDisplay(display);
        return 1;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return 0;
}
