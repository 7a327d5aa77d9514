// What the measurement tools share: XTest keys sent to the focused window, and regions of the X
// screen watched until their pixels change and then stand still, so what is timed is what a user
// would see. Only the measurement tools (key_latency, edit_latency) use it.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace brackwin::tools {

struct Area {
    int x = 0;
    int y = 0;
    unsigned w = 0;
    unsigned h = 0;
};

double now_ms();

// The arguments from `first` on, each "X,Y,W,H" with a width and height above zero; empty when any
// of them is not.
std::vector<Area> parse_regions(int argc, char** argv, int first);

// Reading pixels off the screen is an X error: each region is cut to the screen.
void clip_to_screen(Display* display, std::vector<Area>& regions);

// The pixels of a region, copied out so the image can be freed at once.
std::vector<char> pixels(Display* display, const Area& r);

// Presses and releases one key: a keysym name ("Return", "Tab", "1") with modifiers before it
// ("ctrl+a"). False when a name is no key of the keyboard.
bool press(Display* display, const std::string& key);

struct Changes {
    // Per region, the milliseconds from `sent` until its pixels first changed and until they last
    // changed before the screen stood still (-1: no change seen).
    std::vector<double> first;
    std::vector<double> last;
};

// Watches the regions from `sent` on, against the pixels they showed before it, until each of the
// first `awaited` regions has changed and the screen has been still for `quiet_ms`, or `limit_ms`
// have passed. WebKit may show a change across several frames (tile by tile): hence the last change.
Changes watch(Display* display, const std::vector<Area>& regions, std::vector<std::vector<char>> before, double sent,
              size_t awaited, double quiet_ms, double limit_ms);

// "median M ms, min A, max B" of some milliseconds (not empty).
std::string summary(std::vector<double> ms);

}  // namespace brackwin::tools
