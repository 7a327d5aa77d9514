// The run's invoke key: a secret made at start-up and handed only to the
// window's own pages, so a call that does not carry it did not come from them.
// The key is never written to a log or into a refusal text.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace brackwin::bridge {

// 16 bytes from the operating system's random source as 20 characters of Z85.
Result<std::string> new_invoke_key();

// Compares in time that depends only on the expected key's length, so a caller
// cannot find the key one character at a time.
bool invoke_key_matches(std::string_view expected, std::string_view given);

}  // namespace brackwin::bridge
