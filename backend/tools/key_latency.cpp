// Key to screen in an X display, for measurements: sends keys through XTest to the focused window and
// polls regions of the screen until their pixels change, so what is timed is what a user would see.
//   key_latency COUNT X,Y,W,H [X,Y,W,H ...]
// Types COUNT keys, a "1" and a Backspace in turn (an even count leaves the text as it was), each at a
// random moment (fixed seed) against the display's frames once the last has settled. Prints one line per
// key, "key N MS ...", the milliseconds until each region changed (-1: not within a second), then per
// region "region R: median M ms, min A, max B (K keys)".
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
#include <thread>
#include <vector>

namespace {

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
    std::vector<std::vector<double>> seen(regions.size());
    for (int key = 0; key < count; ++key) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + phase(random)));
        std::vector<std::vector<char>> before;
        for (const auto& r : regions) before.push_back(pixels(display, root, r));
        const KeyCode code = key % 2 == 0 ? digit : erase;
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        XFlush(display);
        const double sent = now_ms();
        std::vector<double> after(regions.size(), -1);
        size_t waiting = regions.size();
        while (waiting > 0 && now_ms() - sent < 1000) {
            for (size_t i = 0; i < regions.size(); ++i) {
                if (after[i] >= 0 || pixels(display, root, regions[i]) == before[i]) continue;
                after[i] = now_ms() - sent;
                --waiting;
            }
        }
        std::printf("key %d", key);
        for (size_t i = 0; i < regions.size(); ++i) {
            std::printf(" %.1f", after[i]);
            if (after[i] >= 0) seen[i].push_back(after[i]);
        }
        std::printf("\n");
    }
    for (size_t i = 0; i < regions.size(); ++i) {
        auto& ms = seen[i];
        if (ms.empty()) {
            std::printf("region %zu: no change seen (0 of %d keys)\n", i, count);
            continue;
        }
        std::sort(ms.begin(), ms.end());
        std::printf("region %zu: median %.1f ms, min %.1f, max %.1f (%zu of %d keys)\n", i, ms[ms.size() / 2], ms.front(),
                    ms.back(), ms.size(), count);
    }
    XCloseDisplay(display);
    return 0;
}
