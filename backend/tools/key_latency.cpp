// Key to screen in an X display, for measurements: sends keys through XTest to the focused window and
// polls regions of the screen until their pixels change, so what is timed is what a user would see.
//   key_latency COUNT X,Y,W,H [X,Y,W,H ...]
// Types COUNT keys, a "1" and a Backspace in turn (an even count leaves the text as it was), each at a
// random moment (fixed seed) against the display's frames once the last has settled. Prints one line per
// key, "key N FIRST LAST ...": per region the milliseconds until its pixels first changed and until they
// last changed before the screen stood still (-1: no change within a second), then per region a summary.
#include "screen_watch.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace brackwin::tools;

namespace {

// How long a region must stay still after a key before its last change counts as the last.
constexpr double quiet_ms = 100;

} // namespace

int main(int argc, char** argv) {
    std::vector<Area> regions = parse_regions(argc, argv, 2);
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
    clip_to_screen(display, regions);
    std::mt19937 random(20);
    std::uniform_int_distribution<int> phase(0, 16);
    std::vector<std::vector<double>> firsts(regions.size());
    std::vector<std::vector<double>> lasts(regions.size());
    for (int key = 0; key < count; ++key) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + phase(random)));
        std::vector<std::vector<char>> before;
        for (const auto& r : regions) before.push_back(pixels(display, r));
        press(display, key % 2 == 0 ? "1" : "BackSpace");
        const double sent = now_ms();
        const auto [first, last] = watch(display, regions, std::move(before), sent, regions.size(), quiet_ms, 1000);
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
