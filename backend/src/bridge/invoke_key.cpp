#include "bridge/invoke_key.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "bridge/z85.hpp"

namespace brackwin::bridge {

Result<std::string> new_invoke_key() {
    std::array<uint8_t, 16> bytes{};
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return error(std::string("no random bytes for the invoke key: ") + std::strerror(errno));
        }
        filled += static_cast<size_t>(n);
    }
    return z85_encode(bytes);
}

bool invoke_key_matches(std::string_view expected, std::string_view given) {
    unsigned char diff = expected.size() == given.size() ? 0 : 1;
    for (size_t i = 0; i < expected.size(); ++i) {
        unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        diff |= static_cast<unsigned char>(static_cast<unsigned char>(expected[i]) ^ g);
    }
    // An empty expected key would admit every empty given key; there is always one.
    return diff == 0 && !expected.empty();
}

}  // namespace brackwin::bridge
