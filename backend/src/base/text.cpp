#include "base/text.hpp"

#include <cstdint>
#include <cstring>

namespace brackwin::text {

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 with `bad` set to the length
// of the maximal invalid subpart to replace with one U+FFFD.
size_t utf8_sequence(std::string_view s, size_t i, size_t& bad) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t b0 = byte(i);
    if (b0 < 0x80) return 1;
    size_t need;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) break;
        uint8_t b = byte(i + k);
        uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) break;
    }
    if (k > need) return need + 1;
    bad = k;
    return 0;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Whether any byte of the word is a control character, a quote, a backslash or
// not ASCII: the bytes a JSON string cannot copy as they are.
bool needs_attention(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    auto has_zero = [&](uint64_t x) { return (x - ones) & ~x & highs; };
    uint64_t below_space = (w - ones * 0x20) & ~w & highs;
    return (w & highs) || below_space || has_zero(w ^ (ones * '"')) || has_zero(w ^ (ones * '\\'));
}

}  // namespace

char32_t next_code_point(std::string_view s, size_t& i) {
    auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    size_t bad = 0;
    size_t n = utf8_sequence(s, i, bad);
    if (n == 0) {
        i += bad;
        return 0xFFFD;
    }
    char32_t cp = n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    i += n;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view s) {
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    for (size_t i = 0; i < s.size();) {
        // Runs of ASCII, nearly all of an import file, are passed eight bytes at a time.
        while (i + sizeof(uint64_t) <= s.size()) {
            uint64_t word;
            std::memcpy(&word, s.data() + i, sizeof word);
            if ((word & kHighBits) != 0) break;
            i += sizeof word;
        }
        if (i == s.size()) break;
        size_t bad = 0;
        size_t n = utf8_sequence(s, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string display_form(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t bad = 0;
        size_t n = utf8_sequence(s, i, bad);
        if (n == 0) {
            out += kReplacement;
            i += bad;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

size_t whitespace_length_at(std::string_view s) {
    if (s.empty()) return 0;
    auto b = [&](size_t k) { return k < s.size() ? static_cast<uint8_t>(s[k]) : 0; };
    uint8_t c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && b(1) == 0x80) {
        uint8_t t = b(2);
        if ((t >= 0x80 && t <= 0x8A) || t == 0xA8 || t == 0xA9 || t == 0xAF) return 3;
    }
    if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
    return 0;
}

size_t whitespace_length_before_end(std::string_view s) {
    for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
        std::string_view tail = s.substr(s.size() - len);
        if (whitespace_length_at(tail) == len) return len;
    }
    return 0;
}

std::string_view trim_whitespace(std::string_view s) {
    while (size_t n = whitespace_length_at(s)) s.remove_prefix(n);
    while (size_t n = whitespace_length_before_end(s)) s.remove_suffix(n);
    return s;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

char* write_json_string(char* out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    *out++ = '"';
    size_t i = 0;
    while (i < s.size()) {
        size_t start = i;
        // Eight bytes at a time while none of them needs attention.
        while (i + 8 <= s.size()) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            if (needs_attention(w)) break;
            i += 8;
        }
        while (i < s.size()) {
            auto c = static_cast<uint8_t>(s[i]);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
            ++i;
        }
        std::memcpy(out, s.data() + start, i - start);
        out += i - start;
        if (i >= s.size()) break;
        auto c = static_cast<uint8_t>(s[i]);
        if (c >= 0x80) {
            size_t bad = 0;
            size_t n = utf8_sequence(s, i, bad);
            if (n == 0) {
                std::memcpy(out, kReplacement.data(), kReplacement.size());
                out += kReplacement.size();
                i += bad;
            } else {
                std::memcpy(out, s.data() + i, n);
                out += n;
                i += n;
            }
            continue;
        }
        *out++ = '\\';
        switch (c) {
            case '"': *out++ = '"'; break;
            case '\\': *out++ = '\\'; break;
            case '\n': *out++ = 'n'; break;
            case '\r': *out++ = 'r'; break;
            case '\t': *out++ = 't'; break;
            case '\b': *out++ = 'b'; break;
            case '\f': *out++ = 'f'; break;
            default:
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = hex[c >> 4];
                *out++ = hex[c & 15];
        }
        ++i;
    }
    *out++ = '"';
    return out;
}

void append_json_string(std::string& out, std::string_view s) {
    size_t used = out.size();
    out.resize(used + json_string_capacity(s.size()));
    char* end = write_json_string(out.data() + used, s);
    out.resize(static_cast<size_t>(end - out.data()));
}

std::string json_string(std::string_view s) {
    std::string out;
    append_json_string(out, s);
    return out;
}

std::vector<std::string> split_commas(std::string_view s) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = s.find(',', start);
        if (comma == std::string_view::npos) {
            parts.emplace_back(s.substr(start));
            return parts;
        }
        parts.emplace_back(s.substr(start, comma - start));
        start = comma + 1;
    }
}

}  // namespace brackwin::text
