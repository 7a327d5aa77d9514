// Z85, the printable base-85 encoding of ZeroMQ: four bytes become five
// characters from an alphabet without quotes or backslashes, so the text can sit
// inside a script literal as it is.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace brackwin::bridge {

// The input length must be a multiple of 4; any other length answers "".
std::string z85_encode(std::span<const uint8_t> bytes);

}  // namespace brackwin::bridge
