// The default window icon, a 32 x 32 RGBA image drawn at compile time and kept
// in the program as a constant: a ledger page on a rounded green square.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace brackwin::config {

inline constexpr int kIconSize = 32;
using IconPixels = std::array<uint8_t, kIconSize * kIconSize * 4>;  // rows top to bottom, RGBA, straight alpha

namespace icon_drawing {

struct Rgb {
    int r, g, b;
};

// Sixteen samples a pixel give smooth edges without floating point.
inline constexpr int kSamples = 4;

// Inside the rounded rectangle [x0, x1) x [y0, y1) with corner radius r; the
// point is in units of 1 / kSamples of a pixel.
constexpr bool in_rounded(int px, int py, int x0, int y0, int x1, int y1, int r) {
    const int s = kSamples;
    x0 *= s, y0 *= s, x1 *= s, y1 *= s, r *= s;
    if (px < x0 || px >= x1 || py < y0 || py >= y1) return false;
    if (r == 0) return true;
    int cx = px < x0 + r ? x0 + r : (px >= x1 - r ? x1 - r : px);
    int cy = py < y0 + r ? y0 + r : (py >= y1 - r ? y1 - r : py);
    int dx = 2 * (px - cx) + 1, dy = 2 * (py - cy) + 1;  // sample centres
    return dx * dx + dy * dy <= 4 * r * r;
}

// Paints `color` over the pixel with the share of its samples that `inside` covers.
template <typename Inside>
constexpr void paint(IconPixels& out, int x, int y, Rgb color, Inside inside) {
    int covered = 0;
    for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) covered += inside(x * kSamples + sx, y * kSamples + sy) ? 1 : 0;
    if (covered == 0) return;
    const int total = kSamples * kSamples;
    const size_t at = static_cast<size_t>((y * kIconSize + x) * 4);
    const int a_src = 255 * covered / total, a_dst = out[at + 3];
    const int a_out = a_src + a_dst * (255 - a_src) / 255;
    auto mix = [&](int src, int dst) {
        return static_cast<uint8_t>((src * a_src + dst * a_dst * (255 - a_src) / 255) / a_out);
    };
    out[at] = mix(color.r, out[at]);
    out[at + 1] = mix(color.g, out[at + 1]);
    out[at + 2] = mix(color.b, out[at + 2]);
    out[at + 3] = static_cast<uint8_t>(a_out);
}

constexpr IconPixels draw() {
    IconPixels out{};
    constexpr Rgb green{31, 111, 80}, paper{250, 248, 240}, ink{31, 111, 80};
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            paint(out, x, y, green, [](int px, int py) { return in_rounded(px, py, 1, 1, 31, 31, 7); });
            paint(out, x, y, paper, [](int px, int py) { return in_rounded(px, py, 8, 6, 24, 26, 2); });
            for (int line : {11, 15, 19})
                paint(out, x, y, ink, [line](int px, int py) { return in_rounded(px, py, 11, line, 21, line + 2, 0); });
        }
    }
    return out;
}

}  // namespace icon_drawing

inline constexpr IconPixels kWindowIcon = icon_drawing::draw();

}  // namespace brackwin::config
