// Text rules shared by every command: the display form of bytes that may not be
// UTF-8, the Unicode White_Space trim, and JSON string writing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brackwin::text {

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// Replaces each maximal invalid UTF-8 subsequence with U+FFFD, as a lossy UTF-8
// decoder does; valid input comes back unchanged.
std::string display_form(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Decodes the character at `i` and moves `i` past it. A maximal invalid
// subsequence reads as one U+FFFD, the same reading display_form gives.
char32_t next_code_point(std::string_view bytes, size_t& i);

// Length in bytes of a Unicode White_Space character at the start of `s`, or 0.
size_t whitespace_length_at(std::string_view s);
// Length of a White_Space character that ends `s`, or 0.
size_t whitespace_length_before_end(std::string_view s);
std::string_view trim_whitespace(std::string_view s);

// `s` with A-Z made a-z and every other byte kept: how SQLite compares the names of schema objects.
std::string ascii_lower(std::string_view s);

// The pieces of `s` between commas, untrimmed; an empty text gives one empty piece.
std::vector<std::string> split_commas(std::string_view s);

// Appends `s` as a JSON string literal (quotes included). Invalid UTF-8 becomes U+FFFD.
void append_json_string(std::string& out, std::string_view s);
// The most bytes a JSON string literal of `length` input bytes can take.
constexpr size_t json_string_capacity(size_t length) { return length * 6 + 2; }
// Writes the literal at `out`, which has room for json_string_capacity bytes; answers its end.
char* write_json_string(char* out, std::string_view s);
std::string json_string(std::string_view s);

}  // namespace brackwin::text
