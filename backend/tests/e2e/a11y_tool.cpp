// Test tool that finds an element of the program's window by its accessible
// role and name, through the accessibility bus (AT-SPI), so the window tests
// click a button or a field by what it says rather than by where it happens to be:
//   a11y_tool find ROLE NAME [SECONDS]     prints "X Y", the centre of the first
//                                          showing element with that role and name,
//                                          in screen coordinates (for xdotool)
//   a11y_tool last ROLE NAME [SECONDS]     the same for the last one in reading order
//   a11y_tool box ROLE NAME [SECONDS]      prints "LEFT TOP RIGHT BOTTOM", the edges of the
//                                          first such element, in screen coordinates
//   a11y_tool text ROLE PATTERN [SECONDS]  prints the text of the first showing element
//                                          whose text matches the pattern
//   a11y_tool gone ROLE NAME [SECONDS]     waits until no showing element has that role
//                                          and name (a dialog closed, a row filtered out)
//   a11y_tool focused ROLE NAME [SECONDS]  waits until the element with that role and name
//                                          holds the keyboard focus (the next keys go to it)
//   a11y_tool enabled ROLE NAME [SECONDS]  waits until it is enabled (a Tab reaches it)
//   a11y_tool unfocused ROLE NAME [SECONDS] waits until no element with that role and name
//                                          holds the keyboard focus (a click has taken it
//                                          out of a field, so the next keys are not typed)
//   a11y_tool texts TEXT [SECONDS]         prints, for every showing element whose shown
//                                          text is TEXT, its own and its siblings' shown
//                                          texts, tab-separated, one line each (for a
//                                          table cell, the cells of its row)
// A NAME or TEXT ending in "*" matches those that begin with the rest (a sidebar row's
// name is the account's name followed by its balance). ROLE "any" matches every
// role. An element's text is its accessible name, or what it shows when it has
// none (a paragraph); PATTERN is an ECMAScript regular expression searched in it,
// case-blind when it starts "(?i)". Waits up to SECONDS (default 20) for a match (for
// gone, for none); when there is none by then, lists what the window shows and exits 1.
#include <atspi/atspi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

enum class Pick { First, Last };

struct Wanted {
    std::string role;
    std::function<bool(const std::string&)> text;
    Pick pick = Pick::First;
    // A state it must be in besides showing (the focus, enabled), if any.
    AtspiStateType state = ATSPI_STATE_INVALID;
};

struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct Found {
    Box box;
    std::string text;
};

// The library hands out owned strings and errors; these keep the walk tidy.
std::string take_text(gchar* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

void drop(GError*& error) {
    if (error) g_error_free(error);
    error = nullptr;
}

bool is_showing(AtspiAccessible* node, AtspiStateType state = ATSPI_STATE_INVALID) {
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    if (!states) return false;
    bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING) &&
                   atspi_state_set_contains(states, ATSPI_STATE_VISIBLE) &&
                   (state == ATSPI_STATE_INVALID || atspi_state_set_contains(states, state));
    g_object_unref(states);
    return showing;
}

std::optional<Box> box_of(AtspiAccessible* node) {
    AtspiComponent* component = atspi_accessible_get_component_iface(node);
    if (!component) return std::nullopt;
    GError* error = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    g_object_unref(component);
    if (error) {
        drop(error);
        return std::nullopt;
    }
    std::optional<Box> box;
    // An element scrolled out of its box still reports a size; a collapsed one does not.
    if (rect && rect->width > 0 && rect->height > 0)
        box = Box{rect->x, rect->y, rect->x + rect->width, rect->y + rect->height};
    g_free(rect);
    return box;
}

// The accessible name, else the text the element shows (a paragraph has no name).
std::string text_of(AtspiAccessible* node) {
    GError* error = nullptr;
    std::string name = take_text(atspi_accessible_get_name(node, &error));
    drop(error);
    if (!name.empty()) return name;
    AtspiText* text = atspi_accessible_get_text_iface(node);
    if (!text) return name;
    gint count = atspi_text_get_character_count(text, &error);
    if (!error && count > 0) name = take_text(atspi_text_get_text(text, 0, count, &error));
    drop(error);
    g_object_unref(text);
    return name;
}

using Visit = std::function<bool(AtspiAccessible*, const std::string&)>;

// What a search asks the page itself to match: a walk of its tree from here costs a call to the web process for
// every element and every child of it, most of a window test's time once a screen holds a few hundred elements,
// where the page's document answers the whole search in one.
struct Search {
    AtspiMatchRule* rule = nullptr;  // none where the role is one the library does not know: the walk then looks
    std::string role;  // the role every match has, "any" for all
    Search() = default;
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;
    ~Search() {
        if (rule) g_object_unref(rule);
    }
};

// Visits the document's elements that match the search, in reading order; answers whether a visit stopped it.
bool visit_matches(AtspiAccessible* document, const Search& search, const Visit& visit) {
    AtspiCollection* collection = atspi_accessible_get_collection_iface(document);
    if (!collection) return false;
    GError* error = nullptr;
    GArray* matches = atspi_collection_get_matches(collection, search.rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 0,
                                                   TRUE, &error);
    g_object_unref(collection);
    drop(error);
    if (!matches) return false;
    bool stop = false;
    for (guint i = 0; i < matches->len && !stop; ++i) stop = visit(g_array_index(matches, AtspiAccessible*, i), search.role);
    for (guint i = 0; i < matches->len; ++i) g_object_unref(g_array_index(matches, AtspiAccessible*, i));
    g_array_free(matches, TRUE);
    return stop;
}

// Depth first, in reading order. `visit` answers whether to stop the walk. Given a search, a page's document hands
// over only its elements that match it, in the same order.
bool walk(AtspiAccessible* node, int depth, const Visit& visit, const Search* search = nullptr) {
    if (depth > 64) return false;  // a cycle in a broken tree must not hang the test
    GError* error = nullptr;
    std::string role = take_text(atspi_accessible_get_role_name(node, &error));
    if (error) {
        drop(error);
        return false;
    }
    if (visit(node, role)) return true;
    if (search && search->rule && role == "document web") return visit_matches(node, *search, visit);
    gint count = atspi_accessible_get_child_count(node, &error);
    if (error) {
        drop(error);
        return false;
    }
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        if (error) {
            drop(error);
            continue;
        }
        if (!child) continue;
        bool stop = walk(child, depth + 1, visit, search);
        g_object_unref(child);
        if (stop) return true;
    }
    return false;
}

// Runs the walk over every application on the bus.
void walk_desktop(const Visit& visit, const Search* search = nullptr) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return;
    GError* error = nullptr;
    gint apps = atspi_accessible_get_child_count(desktop, &error);
    drop(error);
    bool stop = false;
    for (gint i = 0; i < apps && !stop; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
        drop(error);
        if (!app) continue;
        stop = walk(app, 0, visit, search);
        g_object_unref(app);
    }
    g_object_unref(desktop);
}

// The text an element shows, on one line, after the page's styles (an upper-cased label
// reads in capitals): a child element inside it (a button in a cell) stands in the text
// as U+FFFC and is left out; line breaks and tabs become spaces.
std::string shown_text(AtspiAccessible* node) {
    AtspiText* text = atspi_accessible_get_text_iface(node);
    if (!text) return "";
    GError* error = nullptr;
    std::string out;
    gint count = atspi_text_get_character_count(text, &error);
    if (!error) out = take_text(atspi_text_get_text(text, 0, count, &error));
    drop(error);
    g_object_unref(text);
    static constexpr std::string_view object_mark = "\xEF\xBF\xBC";
    for (auto at = out.find(object_mark); at != std::string::npos; at = out.find(object_mark, at)) out.erase(at, object_mark.size());
    for (char& c : out)
        if (c == '\n' || c == '\t') c = ' ';
    return out;
}

// One line per element whose children include a showing one with the wanted shown text.
void texts_in(AtspiAccessible* node, const std::function<bool(const std::string&)>& wanted, int depth,
              std::vector<std::string>& lines) {
    if (depth > 64) return;
    GError* error = nullptr;
    gint count = atspi_accessible_get_child_count(node, &error);
    if (error) {
        drop(error);
        return;
    }
    std::vector<AtspiAccessible*> children;
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        drop(error);
        if (child) children.push_back(child);
    }
    std::string line;
    bool hit = false;
    for (std::size_t i = 0; i < children.size(); ++i) {
        std::string text = shown_text(children[i]);
        hit = hit || (wanted(text) && is_showing(children[i]));
        line += (i == 0 ? "" : "\t") + text;
    }
    if (hit) lines.push_back(line);
    for (auto* child : children) {
        texts_in(child, wanted, depth + 1, lines);
        g_object_unref(child);
    }
}

std::vector<std::string> texts_once(const std::function<bool(const std::string&)>& wanted) {
    std::vector<std::string> lines;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return lines;
    texts_in(desktop, wanted, 0, lines);
    g_object_unref(desktop);
    return lines;
}

// The page's search for showing elements of the wanted role (and state), as find_once's walk would pick them.
void make_search(const Wanted& wanted, Search& search) {
    search.role = wanted.role;
    GArray* roles = g_array_new(FALSE, FALSE, sizeof(AtspiRole));
    bool known = wanted.role == "any";
    for (int r = 0; !known && r < ATSPI_ROLE_LAST_DEFINED; ++r) {
        if (take_text(atspi_role_get_name(static_cast<AtspiRole>(r))) != wanted.role) continue;
        const auto role = static_cast<AtspiRole>(r);
        g_array_append_val(roles, role);
        known = true;
    }
    if (known) {
        GArray* states = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
        for (AtspiStateType state : {ATSPI_STATE_SHOWING, ATSPI_STATE_VISIBLE, wanted.state})
            if (state != ATSPI_STATE_INVALID) g_array_append_val(states, state);
        AtspiStateSet* set = atspi_state_set_new(states);
        search.rule = atspi_match_rule_new(set, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, roles,
                                           roles->len ? ATSPI_Collection_MATCH_ANY : ATSPI_Collection_MATCH_NONE,
                                           nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
        g_object_unref(set);
        g_array_free(states, TRUE);
    }
    g_array_free(roles, TRUE);
}

std::optional<Found> find_once(const Wanted& wanted, const Search& search) {
    std::optional<Found> found;
    walk_desktop(
        [&](AtspiAccessible* node, const std::string& role) {
            if (wanted.role != "any" && role != wanted.role) return false;
            std::string text = text_of(node);
            if (!wanted.text(text) || !is_showing(node, wanted.state)) return false;
            auto box = box_of(node);
            if (!box) return false;
            found = Found{*box, std::move(text)};
            return wanted.pick == Pick::First;
        },
        &search);
    return found;
}

// What the window shows, one role and text a line, so a failure says what was there instead.
void list_showing() {
    walk_desktop([](AtspiAccessible* node, const std::string& role) {
        if (is_showing(node))
            std::fprintf(stderr, "  %s: \"%s\"%s\n", role.c_str(), text_of(node).c_str(),
                         is_showing(node, ATSPI_STATE_FOCUSED) ? " (has the focus)" : "");
        return false;
    });
}

std::function<bool(const std::string&)> name_matcher(std::string name) {
    if (name.ends_with('*')) {
        name.pop_back();
        return [name](const std::string& text) { return text.starts_with(name); };
    }
    return [name](const std::string& text) { return text == name; };
}

std::optional<std::function<bool(const std::string&)>> pattern_matcher(std::string pattern) {
    auto flags = std::regex::ECMAScript;
    if (pattern.starts_with("(?i)")) {
        pattern.erase(0, 4);
        flags |= std::regex::icase;
    }
    try {
        std::regex re(pattern, flags);
        return [re](const std::string& text) { return std::regex_search(text, re); };
    } catch (const std::regex_error&) {
        return std::nullopt;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "texts" && (argc == 3 || argc == 4)) {
        const double seconds = argc == 4 ? std::atof(argv[3]) : 20.0;
        if (atspi_init() < 0) {
            std::fprintf(stderr, "a11y_tool: no accessibility bus\n");
            return 1;
        }
        const auto wanted = name_matcher(argv[2]);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        do {
            auto lines = texts_once(wanted);
            if (!lines.empty()) {
                for (const auto& line : lines) std::printf("%s\n", line.c_str());
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } while (std::chrono::steady_clock::now() < deadline);
        std::fprintf(stderr, "a11y_tool: no showing element with the text \"%s\"; the window shows:\n", argv[2]);
        list_showing();
        return 1;
    }
    if ((argc != 4 && argc != 5) ||
        (verb != "find" && verb != "last" && verb != "box" && verb != "text" && verb != "gone" && verb != "focused" &&
         verb != "unfocused" && verb != "enabled")) {
        std::fprintf(stderr, "usage: a11y_tool find|last|box|gone|focused|unfocused|enabled ROLE NAME [SECONDS] | text ROLE PATTERN [SECONDS] | "
                             "texts TEXT [SECONDS]\n");
        return 2;
    }
    Wanted wanted{argv[2], nullptr, verb == "last" ? Pick::Last : Pick::First,
                  verb == "focused" || verb == "unfocused" ? ATSPI_STATE_FOCUSED
                  : verb == "enabled" ? ATSPI_STATE_ENABLED
                                      : ATSPI_STATE_INVALID};
    if (verb == "text") {
        auto matcher = pattern_matcher(argv[3]);
        if (!matcher) {
            std::fprintf(stderr, "a11y_tool: \"%s\" is not a regular expression\n", argv[3]);
            return 2;
        }
        wanted.text = std::move(*matcher);
    } else {
        wanted.text = name_matcher(argv[3]);
    }
    const double seconds = argc == 5 ? std::atof(argv[4]) : 20.0;
    if (atspi_init() < 0) {
        std::fprintf(stderr, "a11y_tool: no accessibility bus\n");
        return 1;
    }
    Search search;
    make_search(wanted, search);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        auto found = find_once(wanted, search);
        if (verb == "gone" || verb == "unfocused") {
            if (!found) return 0;
        } else if (found) {
            const Box& b = found->box;
            if (verb == "text") std::printf("%s\n", found->text.c_str());
            else if (verb == "box") std::printf("%d %d %d %d\n", b.left, b.top, b.right, b.bottom);
            else std::printf("%d %d\n", (b.left + b.right) / 2, (b.top + b.bottom) / 2);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    std::fprintf(stderr, "a11y_tool: %s showing %s %s \"%s\"%s; the window shows:\n", verb == "gone" || verb == "unfocused" ? "still a" : "no",
                 argv[2], verb == "text" ? "matching" : "named", argv[3],
                 verb == "focused" || verb == "unfocused" ? " with the focus" : verb == "enabled" ? " enabled" : "");
    list_showing();
    return 1;
}
