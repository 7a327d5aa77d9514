#include "fast_import/qif_text.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "base/workers.hpp"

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

// Below this a file is checked by one thread: starting more costs more.
constexpr size_t kParallelCheckBytes = size_t{1} << 20;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether the bytes hold no NUL and are valid UTF-8. A large file is checked
// in stretches that each begin at a byte that is no continuation byte: where
// the whole is valid, every such byte starts a character, so each stretch is
// whole characters; where it is not, the stretch holding the first bad
// character fails too (cut short, that character is still incomplete).
bool is_clean_utf8(std::string_view bytes) {
    auto clean = [](std::string_view s) {
        return std::memchr(s.data(), '\0', s.size()) == nullptr && text::is_valid_utf8(s);
    };
    const unsigned workers = worker_count(available_parallelism());
    if (workers < 2 || bytes.size() < kParallelCheckBytes) return clean(bytes);
    std::vector<size_t> cuts{0};
    for (unsigned k = 1; k < workers; ++k) {
        size_t at = std::max(bytes.size() / workers * k, cuts.back());
        while (at < bytes.size() && is_continuation(bytes[at])) ++at;
        cuts.push_back(at);
    }
    cuts.push_back(bytes.size());
    std::vector<char> ok(workers, 0);
    run_scoped_threads(workers, [&](size_t w) { ok[w] = clean(bytes.substr(cuts[w], cuts[w + 1] - cuts[w])); });
    return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
}

}  // namespace

std::string qif_text_from_bytes(std::string bytes) {
    if (is_clean_utf8(bytes)) return bytes;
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
