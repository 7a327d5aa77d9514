// Test tool that finds an element of the program's window by its accessible
// role and name, through the accessibility bus (AT-SPI), so the window tests
// click a button or a field by what it says rather than by where it happens to be:
//   a11y_tool find ROLE NAME [SECONDS]   prints "X Y", the centre of the first
//                                        showing element with that role and name,
//                                        in screen coordinates (for xdotool)
// A NAME ending in "*" matches names that begin with the rest (a sidebar row's
// name is the account's name followed by its balance). Waits up to SECONDS
// (default 20) for the element to appear; exits 1 when it does not.
#include <atspi/atspi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace {

struct Wanted {
    std::string role;
    std::string name;
    bool prefix = false;
};

struct Point {
    int x = 0;
    int y = 0;
};

// The library hands out owned strings and errors; these keep the walk tidy.
std::string take_text(gchar* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

bool matches(const Wanted& wanted, const std::string& role, const std::string& name) {
    if (role != wanted.role) return false;
    return wanted.prefix ? name.starts_with(wanted.name) : name == wanted.name;
}

bool is_showing(AtspiAccessible* node) {
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    if (!states) return false;
    bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING) &&
                   atspi_state_set_contains(states, ATSPI_STATE_VISIBLE);
    g_object_unref(states);
    return showing;
}

std::optional<Point> centre_of(AtspiAccessible* node) {
    AtspiComponent* component = atspi_accessible_get_component_iface(node);
    if (!component) return std::nullopt;
    GError* error = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    g_object_unref(component);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    std::optional<Point> centre;
    // An element scrolled out of its box still reports a size; a collapsed one does not.
    if (rect && rect->width > 0 && rect->height > 0) centre = Point{rect->x + rect->width / 2, rect->y + rect->height / 2};
    g_free(rect);
    return centre;
}

// Depth first, in document order, so the first match is the one a reader meets first.
std::optional<Point> find_in(AtspiAccessible* node, const Wanted& wanted, int depth) {
    if (depth > 64) return std::nullopt;  // a cycle in a broken tree must not hang the test
    GError* error = nullptr;
    std::string role = take_text(atspi_accessible_get_role_name(node, &error));
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    std::string name = take_text(atspi_accessible_get_name(node, &error));
    if (error) {
        g_error_free(error);
        error = nullptr;
    }
    if (matches(wanted, role, name) && is_showing(node)) {
        if (auto centre = centre_of(node)) return centre;
    }
    gint count = atspi_accessible_get_child_count(node, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        if (error) {
            g_error_free(error);
            error = nullptr;
            continue;
        }
        if (!child) continue;
        auto found = find_in(child, wanted, depth + 1);
        g_object_unref(child);
        if (found) return found;
    }
    return std::nullopt;
}

std::optional<Point> find_once(const Wanted& wanted) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return std::nullopt;
    std::optional<Point> found;
    GError* error = nullptr;
    gint apps = atspi_accessible_get_child_count(desktop, &error);
    if (error) g_error_free(error);
    for (gint i = 0; i < apps && !found; ++i) {
        error = nullptr;
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
        if (error) g_error_free(error);
        if (!app) continue;
        found = find_in(app, wanted, 0);
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc != 4 && argc != 5) || std::strcmp(argv[1], "find") != 0) {
        std::fprintf(stderr, "usage: a11y_tool find ROLE NAME [SECONDS]\n");
        return 2;
    }
    Wanted wanted{argv[2], argv[3]};
    if (wanted.name.ends_with('*')) {
        wanted.name.pop_back();
        wanted.prefix = true;
    }
    const double seconds = argc == 5 ? std::atof(argv[4]) : 20.0;
    if (atspi_init() < 0) {
        std::fprintf(stderr, "a11y_tool: no accessibility bus\n");
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        if (auto found = find_once(wanted)) {
            std::printf("%d %d\n", found->x, found->y);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    std::fprintf(stderr, "a11y_tool: no showing %s named \"%s\"\n", argv[2], argv[3]);
    return 1;
}
