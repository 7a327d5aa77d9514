// Edit to screen in an X display, for measurements: opens the editor of the selected register row with
// Return, changes it with keys and saves it with Return, all through XTest to the focused window, and
// polls regions of the screen until their pixels change and stand still, so what is timed is what a
// user would see.
//   edit_latency ROUNDS "KEYS A" "KEYS B" ROW [X,Y,W,H ...]
// Each round: Return (the editor opens), the keys of A, or of B in every second round (space-separated
// key names as xdotool takes them, "Tab", "ctrl+a", "1"; A then B should leave the row as it was), and
// Return (the edit is saved). Both Returns go at a random moment (fixed seed) against the display's
// frames once the screen has settled. ROW is the strip of the edited row; further regions (a balance
// the edit moves) are watched on the save. Prints one line per round,
// "edit N OPEN_FIRST OPEN_LAST SAVE_FIRST SAVE_LAST ...": the milliseconds until ROW's pixels first
// and last changed before the screen stood still, on the open and then on the save (per region), -1
// for no change; then a summary per figure.
#include "screen_watch.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace brackwin::tools;

namespace {

// How long the screen must stay still after a key before its last change counts as the last.
constexpr double quiet_ms = 150;
// Generous: the first save after the program's start waits for the data file's check.
constexpr double limit_ms = 15000;

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Area> regions = parse_regions(argc, argv, 4);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 0;
    if (rounds <= 0 || regions.empty()) {
        std::fprintf(stderr, "usage: edit_latency ROUNDS \"KEYS A\" \"KEYS B\" X,Y,W,H [X,Y,W,H ...]\n");
        return 2;
    }
    const std::vector<std::string> changes[2] = {words(argv[2]), words(argv[3])};
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "edit_latency: no X display\n");
        return 1;
    }
    clip_to_screen(display, regions);
    std::mt19937 random(40);
    std::uniform_int_distribution<int> phase(0, 16);
    const auto snapshot = [&] {
        std::vector<std::vector<char>> shown;
        for (const auto& r : regions) shown.push_back(pixels(display, r));
        return shown;
    };
    // Return at a random moment against the frames; waits for `awaited` regions to change and settle.
    const auto timed_return = [&](size_t awaited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + phase(random)));
        auto before = snapshot();
        press(display, "Return");
        return watch(display, regions, std::move(before), now_ms(), awaited, quiet_ms, limit_ms);
    };
    std::vector<std::vector<double>> figures(2 + 2 * regions.size());
    int status = 0;
    for (int round = 0; round < rounds && status == 0; ++round) {
        const Changes open = timed_return(1);
        auto before = snapshot();
        for (const auto& key : changes[round % 2]) {
            if (!press(display, key)) {
                std::fprintf(stderr, "edit_latency: no key \"%s\"\n", key.c_str());
                status = 2;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        // The typed text on screen, settled, before the save is timed.
        watch(display, regions, std::move(before), now_ms(), 1, quiet_ms, limit_ms);
        const Changes save = timed_return(regions.size());
        std::printf("edit %d %.1f %.1f", round, open.first[0], open.last[0]);
        for (size_t i = 0; i < regions.size(); ++i) std::printf(" %.1f %.1f", save.first[i], save.last[i]);
        std::printf("\n");
        std::fflush(stdout);
        const double shown[] = {open.first[0], open.last[0]};
        for (size_t f = 0; f < 2; ++f)
            if (shown[f] >= 0) figures[f].push_back(shown[f]);
        for (size_t i = 0; i < regions.size(); ++i) {
            if (save.first[i] >= 0) figures[2 + 2 * i].push_back(save.first[i]);
            if (save.last[i] >= 0) figures[3 + 2 * i].push_back(save.last[i]);
        }
    }
    const char* names[] = {"open, first change", "open, last change"};
    for (size_t f = 0; f < 2 + 2 * regions.size(); ++f) {
        std::string name = f < 2 ? names[f] : "save, region " + std::to_string((f - 2) / 2) + (f % 2 ? ", last change" : ", first change");
        if (figures[f].empty()) std::printf("%s: no change seen\n", name.c_str());
        else std::printf("%s: %s (%zu of %d rounds)\n", name.c_str(), summary(figures[f]).c_str(), figures[f].size(), rounds);
    }
    XCloseDisplay(display);
    return status;
}
