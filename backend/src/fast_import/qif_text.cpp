#include "fast_import/qif_text.hpp"

#include <cstring>
#include <string_view>

#include "base/text.hpp"

namespace brackwin::fast_import {

namespace {

void append_latin1(std::string& out, std::string_view line) {
    for (unsigned char c : line) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

}  // namespace

std::string qif_text_from_bytes(std::string bytes) {
    const bool has_nul = std::memchr(bytes.data(), '\0', bytes.size()) != nullptr;
    if (!has_nul && text::is_valid_utf8(bytes)) return bytes;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    std::string line;
    for (size_t i = 0; i < bytes.size();) {
        // A line with its line end: a line feed, or a carriage return alone.
        size_t end = i;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
        if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ++end;
        if (end < bytes.size()) ++end;
        line.clear();
        for (size_t k = i; k < end; ++k)
            if (bytes[k] != '\0') line.push_back(bytes[k]);
        if (text::is_valid_utf8(line)) out += line;
        else append_latin1(out, line);
        i = end;
    }
    return out;
}

}  // namespace brackwin::fast_import
