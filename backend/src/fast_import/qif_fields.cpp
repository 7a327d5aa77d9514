// Dates and plain amounts are scanned by hand rather than by regular
// expressions: they run once or twice per record of files with millions of
// records. The rarer amount forms (brackets, currency signs, decimal commas)
// build a small text and read it as a double, as the page does.
#include "fast_import/qif_fields.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/text.hpp"

namespace brackwin::fast_import {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads up to `max` digits at `i` (at least `min`); false when fewer.
bool read_digits(std::string_view s, size_t& i, size_t min, size_t max, uint32_t& value, size_t& count) {
    value = 0;
    count = 0;
    while (i < s.size() && is_digit(s[i]) && count < max) {
        value = value * 10 + static_cast<uint32_t>(s[i] - '0');
        ++i;
        ++count;
    }
    if (i < s.size() && is_digit(s[i])) return false;  // longer than allowed
    return count >= min;
}

void skip_blanks(std::string_view s, size_t& i) {
    while (i < s.size() && is_ascii_blank(s[i])) ++i;
}

uint32_t century(uint32_t year) {
    if (year < 50) return year + 2000;
    if (year < 100) return year + 1900;
    return year;
}

bool fixed_digits(std::string_view s, size_t at, size_t n, uint32_t& value) {
    if (at + n > s.size()) return false;
    value = 0;
    for (size_t k = 0; k < n; ++k) {
        if (!is_digit(s[at + k])) return false;
        value = value * 10 + static_cast<uint32_t>(s[at + k] - '0');
    }
    return true;
}

// Four digits, optional "-", two digits, optional "-", two digits; the rest of
// the text is ignored.
bool compact_date(std::string_view s, uint32_t& y, uint32_t& m, uint32_t& d) {
    size_t i = 0;
    if (!fixed_digits(s, i, 4, y)) return false;
    i += 4;
    if (i < s.size() && s[i] == '-') ++i;
    if (!fixed_digits(s, i, 2, m)) return false;
    i += 2;
    if (i < s.size() && s[i] == '-') ++i;
    return fixed_digits(s, i, 2, d);
}

bool is_all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

int64_t saturate(double magnitude) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!(magnitude < kLimit)) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(magnitude);
}

std::optional<int64_t> fast_amount(std::string_view s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && s[i] == '-') {
        negative = true;
        ++i;
    }
    size_t start = i;
    int64_t whole = 0;
    while (i < s.size() && is_digit(s[i])) {
        whole = whole * 10 + (s[i] - '0');
        ++i;
        if (i - start > 13) return std::nullopt;
    }
    if (i == start) return std::nullopt;
    int64_t fraction = 0;
    if (i < s.size()) {
        if (s[i] != '.') return std::nullopt;
        ++i;
        size_t digits = s.size() - i;
        if (digits < 1 || digits > 2 || !is_all_digits(s.substr(i))) return std::nullopt;
        fraction = (s[i] - '0') * 10 + (digits == 2 ? s[i + 1] - '0' : 0);
    }
    int64_t value = whole * 100 + fraction;
    return negative ? -value : value;
}

bool starts_with_bytes(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// "1.234" style: 1 to 3 digits, then groups of "." and three digits.
bool dotted_thousands(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i < 1 || i > 3) return false;
    if (i == s.size()) return false;
    while (i < s.size()) {
        if (s[i] != '.' || i + 4 > s.size()) return false;
        for (size_t k = 1; k <= 3; ++k)
            if (!is_digit(s[i + k])) return false;
        i += 4;
    }
    return true;
}

// Digits with an optional point and at most two decimals, as hundredths with
// integer arithmetic: a double holds only 15 to 17 digits, so a large amount
// read through one can land a cent off. Nothing when the form does not fit or
// the integer part has more than 16 significant digits.
std::optional<int64_t> exact_hundredths(std::string_view number) {
    size_t point = number.find('.');
    std::string_view whole = number.substr(0, point);
    std::string_view frac = point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    if (frac.size() > 2) return std::nullopt;
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    if (whole.size() > 16) return std::nullopt;
    int64_t value = 0;
    for (char c : whole) value = value * 10 + (c - '0');
    value *= 100;
    if (frac.size() >= 1) value += (frac[0] - '0') * 10;
    if (frac.size() == 2) value += frac[1] - '0';
    return value;
}

std::optional<int64_t> general_amount(std::string_view trimmed) {
    if (trimmed.empty()) return std::nullopt;
    std::string_view s = trimmed;
    bool negative = false;
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
        negative = true;
        s = s.substr(1, s.size() - 2);
    }
    if (!s.empty() && s.back() == '-') {
        negative = true;
        s.remove_suffix(1);
    }
    std::string t;
    t.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '$') {
            ++i;
            continue;
        }
        if (size_t ws = text::whitespace_length_at(s.substr(i))) {
            i += ws;
            continue;
        }
        if (starts_with_bytes(s.substr(i), "\xC2\xA3") || starts_with_bytes(s.substr(i), "\xC2\xA5")) {
            i += 2;  // pound, yen
            continue;
        }
        if (starts_with_bytes(s.substr(i), "\xE2\x82\xAC")) {
            i += 3;  // euro
            continue;
        }
        t.push_back(s[i++]);
    }
    if (!t.empty() && t.front() == '+') {
        t.erase(0, 1);
    } else if (!t.empty() && t.front() == '-') {
        negative = !negative;
        t.erase(0, 1);
    }
    // A comma with no digit before it is the decimal mark (",50" is 0.50), as a point is; only digits may follow
    // it (",", ",5," and ",5.3" have no reading).
    if (!t.empty() && t.front() == ',') {
        if (t.size() == 1 || !is_all_digits(std::string_view(t).substr(1))) return std::nullopt;
        t.insert(0, 1, '0');
    }
    // Two commas together group nothing and mark nothing ("1,,5" is 15 or 1.5).
    if (t.find(",,") != std::string::npos) return std::nullopt;
    size_t comma = t.find(',');
    bool decimal_comma = false;
    if (comma != std::string::npos) {
        std::string_view after = std::string_view(t).substr(comma + 1);
        std::string_view before = std::string_view(t).substr(0, comma);
        // The one rule of the page's amount reader: one comma between digits is the decimal mark,
        // unless it stands before exactly three digits after a first group that may be thousands
        // ("1,085"); after thousands grouped by points it always is ("1.234,567").
        bool may_group = after.size() == 3 && !before.empty() && before.size() <= 3 && before.front() != '0';
        decimal_comma = is_all_digits(after) &&
                        (dotted_thousands(before) || (is_all_digits(before) && !may_group));
    }
    std::string number;
    number.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (decimal_comma) {
            if (c == '.') continue;
            number.push_back(i == comma ? '.' : c);
        } else if (c != ',') {
            number.push_back(c);
        }
    }
    // Digits with at most one point and a digit first, or a point and digits.
    size_t point = number.find('.');
    if (number.empty()) return std::nullopt;
    if (point == std::string::npos) {
        if (!is_all_digits(number)) return std::nullopt;
    } else {
        std::string_view whole = std::string_view(number).substr(0, point);
        std::string_view frac = std::string_view(number).substr(point + 1);
        if (!whole.empty() && !is_all_digits(whole)) return std::nullopt;
        if (!frac.empty() && !is_all_digits(frac)) return std::nullopt;
        if (whole.empty() && frac.empty()) return std::nullopt;
    }
    if (auto exact = exact_hundredths(number)) return negative ? -*exact : *exact;
    double x = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), x);
    if (end != number.data() + number.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) x = std::numeric_limits<double>::infinity();
    int64_t magnitude = saturate(std::floor(x * 100 + 0.5));
    return negative ? -magnitude : magnitude;
}

}  // namespace

DateOrder date_order_from_text(std::string_view text) {
    if (text == "DMY") return DateOrder::DMY;
    if (text == "YMD") return DateOrder::YMD;
    return DateOrder::MDY;
}

std::string_view date_order_text(DateOrder order) {
    switch (order) {
        case DateOrder::MDY: return "MDY";
        case DateOrder::DMY: return "DMY";
        case DateOrder::YMD: return "YMD";
    }
    return "MDY";
}

std::string_view account_type_text(AccountType type) {
    switch (type) {
        case AccountType::Checking: return "checking";
        case AccountType::Cash: return "cash";
        case AccountType::Credit: return "credit";
        case AccountType::Asset: return "asset";
        case AccountType::Liability: return "liability";
        case AccountType::Investment: return "investment";
    }
    return "checking";
}

std::optional<std::string> format_qif_date(uint32_t year, uint32_t month, uint32_t day) {
    static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year > 9999 || month < 1 || month > 12 || day < 1) return std::nullopt;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    uint32_t length = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > length) return std::nullopt;
    std::string out(10, '0');
    out[0] = static_cast<char>('0' + year / 1000);
    out[1] = static_cast<char>('0' + year / 100 % 10);
    out[2] = static_cast<char>('0' + year / 10 % 10);
    out[3] = static_cast<char>('0' + year % 10);
    out[4] = '-';
    out[5] = static_cast<char>('0' + month / 10);
    out[6] = static_cast<char>('0' + month % 10);
    out[7] = '-';
    out[8] = static_cast<char>('0' + day / 10);
    out[9] = static_cast<char>('0' + day % 10);
    return out;
}

void DateShapes::merge(const DateShapes& other) {
    year_first |= other.year_first;
    day_month |= other.day_month;
    first_over_12 |= other.first_over_12;
    second_over_12 |= other.second_over_12;
    dotted |= other.dotted;
}

DateOrder detect_date_order(const DateShapes& shapes) {
    if (shapes.year_first && !shapes.day_month) return DateOrder::YMD;
    // The countries that write dates with points write the day first.
    if ((shapes.first_over_12 || shapes.dotted) && !shapes.second_over_12) return DateOrder::DMY;
    return DateOrder::MDY;
}

std::optional<std::string> parse_qif_date(std::string_view text, DateOrder order, DateShapes* shapes) {
    std::string_view s = text::trim_whitespace(text);
    if (s.empty()) return std::nullopt;
    uint32_t y = 0, m = 0, d = 0;
    if (compact_date(s, y, m, d)) {
        // "2024-01-15" is also of the general form; "20240115" is not.
        if (shapes && s.size() == 10 && s[4] == '-' && s[7] == '-') shapes->year_first = true;
        return format_qif_date(y, m, d);
    }

    size_t i = 0;
    uint32_t a = 0, b = 0, c = 0;
    size_t a_len = 0, b_len = 0, c_len = 0;
    if (!read_digits(s, i, 1, 4, a, a_len)) return std::nullopt;
    skip_blanks(s, i);
    if (i >= s.size() || (s[i] != '-' && s[i] != '.' && s[i] != '/')) return std::nullopt;
    const bool dotted = s[i] == '.';
    ++i;
    skip_blanks(s, i);
    if (!read_digits(s, i, 1, 2, b, b_len)) return std::nullopt;
    skip_blanks(s, i);
    if (i >= s.size() || (s[i] != '-' && s[i] != '.' && s[i] != '/' && s[i] != '\'')) return std::nullopt;
    ++i;
    skip_blanks(s, i);
    if (!read_digits(s, i, 1, 4, c, c_len) || i != s.size()) return std::nullopt;
    if (shapes) {
        if (a_len == 4) {
            shapes->year_first = true;
        } else {
            shapes->day_month = true;
            shapes->first_over_12 |= a > 12;
            shapes->second_over_12 |= b > 12;
            shapes->dotted |= dotted;
        }
    }

    const bool year_first = a_len == 4 || order == DateOrder::YMD;
    if (year_first) {
        y = a, m = b, d = c;
    } else if (order == DateOrder::DMY) {
        d = a, m = b, y = c;
    } else {
        m = a, d = b, y = c;
    }
    // Old programs wrote the years since 1900: 100 is 2000, 101 is 2001.
    if (y >= 100 && (year_first ? a_len : c_len) == 3) y += 1900;
    return format_qif_date(century(y), m, d);
}

std::optional<int64_t> parse_qif_amount(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string_view trimmed = text::trim_whitespace(*text);
    if (auto fast = fast_amount(trimmed)) return fast;
    return general_amount(trimmed);
}

CategoryField parse_qif_category_field(std::optional<std::string_view> text) {
    CategoryField out;
    if (!text) return out;
    std::string_view head = *text;
    size_t slash = head.find('/');
    if (slash != std::string_view::npos) {
        std::string_view klass = text::trim_whitespace(head.substr(slash + 1));
        if (!klass.empty()) out.klass = klass;
        head = head.substr(0, slash);
    }
    head = text::trim_whitespace(head);
    if (head.size() >= 2 && head.front() == '[' && head.back() == ']') {
        std::string_view name = text::trim_whitespace(head.substr(1, head.size() - 2));
        if (!name.empty()) out.transfer = name;
    } else if (!head.empty()) {
        out.category = head;
    }
    return out;
}

std::optional<AccountType> qif_account_type(std::string_view name) {
    if (name == "bank") return AccountType::Checking;
    if (name == "cash") return AccountType::Cash;
    if (name == "ccard") return AccountType::Credit;
    if (name == "oth a") return AccountType::Asset;
    if (name == "oth l") return AccountType::Liability;
    if (name == "invst" || name == "port" || name == "401(k)" || name == "401(k)/403(b)" || name == "mutual")
        return AccountType::Investment;
    return std::nullopt;
}

}  // namespace brackwin::fast_import

