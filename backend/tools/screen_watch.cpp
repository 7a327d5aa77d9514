#include "screen_watch.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace brackwin::tools {

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::vector<Area> parse_regions(int argc, char** argv, int first) {
    std::vector<Area> regions;
    for (int i = first; i < argc; ++i) {
        Area r;
        if (std::sscanf(argv[i], "%d,%d,%u,%u", &r.x, &r.y, &r.w, &r.h) != 4 || r.w == 0 || r.h == 0) return {};
        regions.push_back(r);
    }
    return regions;
}

void clip_to_screen(Display* display, std::vector<Area>& regions) {
    const int screen_w = DisplayWidth(display, DefaultScreen(display));
    const int screen_h = DisplayHeight(display, DefaultScreen(display));
    for (auto& r : regions) {
        r.x = std::clamp(r.x, 0, screen_w - 1);
        r.y = std::clamp(r.y, 0, screen_h - 1);
        r.w = std::min<unsigned>(r.w, static_cast<unsigned>(screen_w - r.x));
        r.h = std::min<unsigned>(r.h, static_cast<unsigned>(screen_h - r.y));
    }
}

std::vector<char> pixels(Display* display, const Area& r) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<char> out(image->data, image->data + static_cast<size_t>(image->bytes_per_line) * image->height);
    XDestroyImage(image);
    return out;
}

bool press(Display* display, const std::string& key) {
    std::vector<KeyCode> codes;
    size_t start = 0;
    for (;;) {
        const size_t plus = key.find('+', start);
        // A lone "+" (or one at the end) is the key itself.
        const bool last = plus == std::string::npos || plus + 1 == key.size() || plus == start;
        std::string name = last ? key.substr(start) : key.substr(start, plus - start);
        if (name == "ctrl") name = "Control_L";
        else if (name == "shift") name = "Shift_L";
        else if (name == "alt") name = "Alt_L";
        const KeySym sym = XStringToKeysym(name.c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (code == 0) return false;
        codes.push_back(code);
        if (last) break;
        start = plus + 1;
    }
    for (const KeyCode code : codes) XTestFakeKeyEvent(display, code, True, 0);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) XTestFakeKeyEvent(display, *code, False, 0);
    XFlush(display);
    return true;
}

Changes watch(Display* display, const std::vector<Area>& regions, std::vector<std::vector<char>> before, double sent,
              size_t awaited, double quiet_ms, double limit_ms) {
    Changes seen{std::vector<double>(regions.size(), -1), std::vector<double>(regions.size(), -1)};
    awaited = std::min(awaited, regions.size());
    double latest = -1;
    for (double t = 0; t < limit_ms; t = now_ms() - sent) {
        const bool all_seen = std::all_of(seen.first.begin(), seen.first.begin() + static_cast<long>(awaited),
                                          [](double ms) { return ms >= 0; });
        if (all_seen && t - latest > quiet_ms) break;
        // A pause between polls leaves the X server to the program drawing its frames.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        for (size_t i = 0; i < regions.size(); ++i) {
            auto shown = pixels(display, regions[i]);
            if (shown == before[i]) continue;
            before[i] = std::move(shown);
            seen.last[i] = latest = now_ms() - sent;
            if (seen.first[i] < 0) seen.first[i] = seen.last[i];
        }
    }
    return seen;
}

std::string summary(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    char text[96];
    std::snprintf(text, sizeof text, "median %.1f ms, min %.1f, max %.1f", ms[ms.size() / 2], ms.front(), ms.back());
    return text;
}

}  // namespace brackwin::tools
