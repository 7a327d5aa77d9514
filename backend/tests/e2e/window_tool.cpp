// Test tool for the window on the X display, found by its title:
//   window_tool size TITLE   prints "WIDTHxHEIGHT min MINWxMINH icon WxH" (size, minimum size
//                            hint and the first image of _NET_WM_ICON, 0x0 without one)
//   window_tool close TITLE  closes it the way a window manager does when the user
//                            clicks the close button, by sending WM_DELETE_WINDOW
// Exits 1 when no such window is on screen.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <utility>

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

// The size of the first image of the window's icon property, which GTK fills
// from the window icon: width, height, then that many pixels.
std::pair<long, long> icon_size(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
    if (XGetWindowProperty(display, window, icon, 0, 2, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
            Success ||
        !data) {
        return {0, 0};
    }
    std::pair<long, long> size{0, 0};
    if (format == 32 && count == 2) {
        auto* values = reinterpret_cast<long*>(data);  // Xlib hands 32-bit items out as longs
        size = {values[0], values[1]};
    }
    XFree(data);
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "size") != 0 && std::strcmp(argv[1], "close") != 0)) {
        std::fprintf(stderr, "usage: window_tool size|close TITLE\n");
        return 2;
    }
    const char* title = argv[2];
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window_tool: cannot open the display\n");
        return 1;
    }
    Window window = find_window(display, DefaultRootWindow(display), title);
    if (!window) {
        std::fprintf(stderr, "window_tool: no window titled %s on screen\n", title);
        XCloseDisplay(display);
        return 1;
    }
    if (std::strcmp(argv[1], "size") == 0) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        XSizeHints hints{};
        long supplied = 0;
        const bool has_min = XGetWMNormalHints(display, window, &hints, &supplied) && (hints.flags & PMinSize);
        auto [icon_width, icon_height] = icon_size(display, window);
        std::printf("%dx%d min %dx%d icon %ldx%ld\n", attributes.width, attributes.height,
                    has_min ? hints.min_width : 0, has_min ? hints.min_height : 0, icon_width, icon_height);
    } else {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }
    XCloseDisplay(display);
    return 0;
}
