#include "bridge/z85.hpp"

namespace brackwin::bridge {

namespace {
constexpr char kAlphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

std::string z85_encode(std::span<const uint8_t> bytes) {
    if (bytes.size() % 4 != 0) return {};
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t value = (uint32_t{bytes[i]} << 24) | (uint32_t{bytes[i + 1]} << 16) |
                         (uint32_t{bytes[i + 2]} << 8) | uint32_t{bytes[i + 3]};
        char group[5];
        for (int d = 4; d >= 0; --d) {
            group[d] = kAlphabet[value % 85];
            value /= 85;
        }
        out.append(group, 5);
    }
    return out;
}

}  // namespace brackwin::bridge
