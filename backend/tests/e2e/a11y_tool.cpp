// Test tool that finds an element of the program's window by its accessible
// role and name, through the accessibility bus (AT-SPI), so the window tests
// click a button or a field by what it says rather than by where it happens to be:
//   a11y_tool find ROLE NAME [SECONDS]   prints "X Y", the centre of the first
//                                        showing element with that role and name,
//                                        in screen coordinates (for xdotool)
//   a11y_tool texts TEXT [SECONDS]       prints, for every showing element whose
//                                        text is TEXT, its own and its siblings'
//                                        texts, tab-separated, one line each (for a
//                                        table cell, the cells of its row)
// A NAME or TEXT ending in "*" matches those that begin with the rest (a sidebar
// row's name is the account's name followed by its balance). Waits up to SECONDS
// (default 20) for the element to appear; exits 1 when it does not. Texts are as
// shown, after the page's styles (an upper-cased label reads in capitals).
#include <atspi/atspi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Pattern {
    std::string text;
    bool prefix = false;

    static Pattern from(std::string arg) {
        Pattern p;
        if (arg.ends_with('*')) {
            arg.pop_back();
            p.prefix = true;
        }
        p.text = std::move(arg);
        return p;
    }
    bool matches(const std::string& s) const { return prefix ? s.starts_with(text) : s == text; }
};

struct Wanted {
    std::string role;
    Pattern name;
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

// The text an element shows, on one line: a child element inside it (a button in
// a cell) stands in the text as U+FFFC and is left out; line breaks become spaces.
std::string text_of(AtspiAccessible* node) {
    AtspiText* text = atspi_accessible_get_text_iface(node);
    if (!text) return "";
    GError* error = nullptr;
    std::string out;
    gint count = atspi_text_get_character_count(text, &error);
    if (!error) out = take_text(atspi_text_get_text(text, 0, count, &error));
    if (error) g_error_free(error);
    g_object_unref(text);
    static constexpr std::string_view object_mark = "\xEF\xBF\xBC";
    for (auto at = out.find(object_mark); at != std::string::npos; at = out.find(object_mark, at)) out.erase(at, object_mark.size());
    for (char& c : out)
        if (c == '\n' || c == '\t') c = ' ';
    return out;
}

std::vector<AtspiAccessible*> children_of(AtspiAccessible* node) {
    std::vector<AtspiAccessible*> out;
    GError* error = nullptr;
    gint count = atspi_accessible_get_child_count(node, &error);
    if (error) {
        g_error_free(error);
        return out;
    }
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        if (error) {
            g_error_free(error);
            error = nullptr;
            continue;
        }
        if (child) out.push_back(child);
    }
    return out;
}

void release(std::vector<AtspiAccessible*>& nodes) {
    for (auto* node : nodes) g_object_unref(node);
    nodes.clear();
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
    if (role == wanted.role && wanted.name.matches(name) && is_showing(node)) {
        if (auto centre = centre_of(node)) return centre;
    }
    auto children = children_of(node);
    std::optional<Point> found;
    for (auto* child : children) {
        found = find_in(child, wanted, depth + 1);
        if (found) break;
    }
    release(children);
    return found;
}

// One line per element whose children include a showing one with the wanted text.
void texts_in(AtspiAccessible* node, const Pattern& wanted, int depth, std::vector<std::string>& lines) {
    if (depth > 64) return;
    auto children = children_of(node);
    std::vector<std::string> texts;
    bool hit = false;
    for (auto* child : children) {
        texts.push_back(text_of(child));
        hit = hit || (wanted.matches(texts.back()) && is_showing(child));
    }
    if (hit) {
        std::string line;
        for (const auto& text : texts) line += (line.empty() ? "" : "\t") + text;
        lines.push_back(line);
    }
    for (auto* child : children) texts_in(child, wanted, depth + 1, lines);
    release(children);
}

// Calls `visit` with each application on the accessibility bus until it returns true.
template <typename Visit>
bool each_app(Visit visit) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return false;
    auto apps = children_of(desktop);
    bool done = false;
    for (auto* app : apps) {
        done = visit(app);
        if (done) break;
    }
    release(apps);
    g_object_unref(desktop);
    return done;
}

// Retries `attempt` every 200 ms until it succeeds or the time is up.
template <typename Attempt>
bool until(double seconds, Attempt attempt) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        if (attempt()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

int usage() {
    std::fprintf(stderr, "usage: a11y_tool find ROLE NAME [SECONDS] | a11y_tool texts TEXT [SECONDS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const bool find = std::strcmp(argv[1], "find") == 0;
    const bool texts = std::strcmp(argv[1], "texts") == 0;
    const int args = find ? 2 : 1;
    if ((!find && !texts) || argc < 2 + args || argc > 3 + args) return usage();
    const double seconds = argc == 3 + args ? std::atof(argv[2 + args]) : 20.0;
    if (atspi_init() < 0) {
        std::fprintf(stderr, "a11y_tool: no accessibility bus\n");
        return 1;
    }
    if (find) {
        Wanted wanted{argv[2], Pattern::from(argv[3])};
        std::optional<Point> found;
        if (until(seconds, [&] { return each_app([&](AtspiAccessible* app) { return (found = find_in(app, wanted, 0)).has_value(); }); })) {
            std::printf("%d %d\n", found->x, found->y);
            return 0;
        }
        std::fprintf(stderr, "a11y_tool: no showing %s named \"%s\"\n", argv[2], argv[3]);
        return 1;
    }
    const Pattern wanted = Pattern::from(argv[2]);
    std::vector<std::string> lines;
    if (until(seconds, [&] {
            lines.clear();
            each_app([&](AtspiAccessible* app) {
                texts_in(app, wanted, 0, lines);
                return false;
            });
            return !lines.empty();
        })) {
        for (const auto& line : lines) std::printf("%s\n", line.c_str());
        return 0;
    }
    std::fprintf(stderr, "a11y_tool: no showing element with the text \"%s\"\n", argv[2]);
    return 1;
}
