// Unicode case and UTF-16 rules that must agree with the page's JavaScript:
// String.prototype.toLowerCase (full, locale-independent mapping) and the
// UTF-16 code units that JavaScript strings are made of.
#pragma once

#include <string>
#include <string_view>

namespace brackwin::text {

// The whole text lower-cased as the page's toLowerCase does it, context rules
// such as the final sigma included. Invalid UTF-8 reads as U+FFFD.
std::string lower_case(std::string_view utf8);

// Appends the UTF-16 code units of `utf8` (a character above U+FFFF gives its
// surrogate pair, high unit first; invalid UTF-8 gives U+FFFD).
void append_utf16(std::u16string& out, std::string_view utf8);

// The full lower-case mapping of one character on its own, as UTF-16 units.
// Used where each character is lower-cased without regard to its neighbours.
std::u16string lower_case_code_point(char32_t cp);

}  // namespace brackwin::text
