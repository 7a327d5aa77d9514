#include "fast_import/qif_text.hpp"

#include <cstring>
#include <string_view>

#include "base/text.hpp"

namespace brackwin::fast_import {

namespace {

// The characters of bytes 0x80-0x9F in Windows-1252; the five bytes it leaves
// undefined keep their own value, as in ISO-8859-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void append_cp1252(std::string& out, std::string_view line) {
    for (unsigned char c : line) {
        const char32_t code = c >= 0x80 && c <= 0x9F ? kCp1252High[c - 0x80] : c;
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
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
        else append_cp1252(out, line);
        i = end;
    }
    return out;
}

}  // namespace brackwin::fast_import
