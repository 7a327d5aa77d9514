// Lower-casing goes through ICU's root-locale full mapping, the same data and
// rules that JavaScript engines use for toLowerCase; ASCII never reaches ICU.
#include "base/unicode_case.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "base/fatal.hpp"
#include "base/text.hpp"

namespace brackwin::text {

namespace {

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::u16string icu_lower(const std::u16string& src) {
    // Full lower-casing can lengthen a text (U+0130 gives two units), so the
    // first attempt may report the size it needs.
    std::u16string dest(src.size() + 8, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = u_strToLower(reinterpret_cast<UChar*>(dest.data()), static_cast<int32_t>(dest.size()),
                                 reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "",
                                 &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            dest.assign(static_cast<size_t>(n), u'\0');
            continue;
        }
        if (U_FAILURE(status)) fatal(std::string("ICU lower-casing failed: ") + u_errorName(status));
        dest.resize(static_cast<size_t>(n));
        return dest;
    }
    fatal("ICU lower-casing did not settle on a size");
}

}  // namespace

void append_utf16(std::u16string& out, std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = next_code_point(utf8, i);
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            out.push_back(static_cast<char16_t>(U16_LEAD(cp)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(cp)));
        }
    }
}

std::string lower_case(std::string_view utf8) {
    if (is_ascii(utf8)) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return out;
    }
    std::u16string wide;
    wide.reserve(utf8.size());
    append_utf16(wide, utf8);
    std::u16string lower = icu_lower(wide);
    std::string out;
    out.reserve(lower.size() + lower.size() / 2);
    for (size_t i = 0; i < lower.size();) {
        char32_t cp = lower[i++];
        if (U16_IS_LEAD(cp) && i < lower.size() && U16_IS_TRAIL(lower[i])) cp = U16_GET_SUPPLEMENTARY(cp, lower[i++]);
        append_utf8(out, cp);
    }
    return out;
}

std::u16string lower_case_code_point(char32_t cp) {
    std::u16string one;
    if (cp < 0x10000) {
        one.push_back(static_cast<char16_t>(cp));
    } else {
        one.push_back(static_cast<char16_t>(U16_LEAD(cp)));
        one.push_back(static_cast<char16_t>(U16_TRAIL(cp)));
    }
    return icu_lower(one);
}

}  // namespace brackwin::text
