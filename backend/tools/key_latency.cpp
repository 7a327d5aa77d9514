// Key to screen in an X display, for measurements: sends keys through XTest to the focused window and
// polls regions of the screen until their pixels change, so what is timed is what a user would see.
//   key_latency COUNT X,Y,W,H [X,Y,W,H ...]
// Types COUNT keys, a "1" and a Backspace in turn (an even count leaves the text as it was), each at a
// random moment (fixed seed) against the display's frames once the last has settled. Prints one line per
// key, "key N FIRST LAST ...": per region the milliseconds until its pixels first changed and until they
// last changed before the screen stood still (-1: no change within a second), then per region a summary.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// How long a region must stay still after a key before its last change counts as the last.
constexpr double quiet_ms = 100;

struct Area {
    int x = 0;
    int y = 0;
    unsigned w = 0;
    unsigned h = 0;
};

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The pixels of a region, copied out so the image can be freed at once.
std::vector<char> pixels(Display* display, Window root, const Area& r) {
    XImage* image = XGetImage(display, root, r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<char> out(image->data, image->data + static_cast<size_t>(image->bytes_per_line) * image->height);
    XDestroyImage(image);
    return out;
}

std::string summary(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    char text[96];
    std::snprintf(text, sizeof text, "median %.1f ms, min %.1f, max %.1f", ms[ms.size() / 2], ms.front(), ms.back());
    return text;
}

bool parse_region(const char* text, Area& r) {
    return std::sscanf(text, "%d,%d,%u,%u", &r.x, &r.y, &r.w, &r.h) == 4 && r.w > 0 && r.h > 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Area> regions;
    for (int i = 2; i < argc; ++i) {
        Area r;
        if (!parse_region(argv[i], r)) {
            regions.clear();
            break;
        }
        regions.push_back(r);
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 0;
    if (count <= 0 || regions.empty()) {
        std::fprintf(stderr, "usage: key_latency COUNT X,Y,W,H [X,Y,W,H ...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "key_latency: no X display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    // Reading pixels off the screen is an X error: each region is cut to the screen.
    const int screen_w = DisplayWidth(display, DefaultScreen(display));
    const int screen_h = DisplayHeight(display, DefaultScreen(display));
    for (auto& r : regions) {
        r.x = std::clamp(r.x, 0, screen_w - 1);
        r.y = std::clamp(r.y, 0, screen_h - 1);
        r.w = std::min<unsigned>(r.w, static_cast<unsigned>(screen_w - r.x));
        r.h = std::min<unsigned>(r.h, static_cast<unsigned>(screen_h - r.y));
    }
    const KeyCode digit = XKeysymToKeycode(display, XK_1);
    const KeyCode erase = XKeysymToKeycode(display, XK_BackSpace);
    std::mt19937 random(20);
    std::uniform_int_distribution<int> phase(0, 16);
    std::vector<std::vector<double>> firsts(regions.size());
    std::vector<std::vector<double>> lasts(regions.size());
    for (int key = 0; key < count; ++key) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + phase(random)));
        std::vector<std::vector<char>> before;
        for (const auto& r : regions) before.push_back(pixels(display, root, r));
        const KeyCode code = key % 2 == 0 ? digit : erase;
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        XFlush(display);
        const double sent = now_ms();
        // WebKit may show a key's change across several frames (tile by tile): each region is watched
        // until the screen has been still for a while, for its first and its last change.
        std::vector<double> first(regions.size(), -1);
        std::vector<double> last(regions.size(), -1);
        auto current = std::move(before);
        double latest = -1;
        for (double t = 0; t < 1000; t = now_ms() - sent) {
            const bool all_seen = std::all_of(first.begin(), first.end(), [](double ms) { return ms >= 0; });
            if (all_seen && t - latest > quiet_ms) break;
            // A pause between polls leaves the X server to the program drawing its frames.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            for (size_t i = 0; i < regions.size(); ++i) {
                auto shown = pixels(display, root, regions[i]);
                if (shown == current[i]) continue;
                current[i] = std::move(shown);
                last[i] = latest = now_ms() - sent;
                if (first[i] < 0) first[i] = last[i];
            }
        }
        std::printf("key %d", key);
        for (size_t i = 0; i < regions.size(); ++i) {
            std::printf(" %.1f %.1f", first[i], last[i]);
            if (first[i] >= 0) {
                firsts[i].push_back(first[i]);
                lasts[i].push_back(last[i]);
            }
        }
        std::printf("\n");
    }
    for (size_t i = 0; i < regions.size(); ++i) {
        if (firsts[i].empty()) {
            std::printf("region %zu: no change seen (0 of %d keys)\n", i, count);
            continue;
        }
        std::printf("region %zu: first change %s; last change %s (%zu of %d keys)\n", i, summary(firsts[i]).c_str(),
                    summary(lasts[i]).c_str(), firsts[i].size(), count);
    }
    XCloseDisplay(display);
    return 0;
}
