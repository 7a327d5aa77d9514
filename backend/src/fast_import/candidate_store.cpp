#include "fast_import/candidate_store.hpp"

#include <charconv>

#include "base/fatal.hpp"

namespace brackwin::fast_import {

namespace {

// Optional signed decimal integer: an optional sign, then digits only.
std::optional<int64_t> parse_part(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || s[0] == '+') return std::nullopt;
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

bool CandidateStore::same_date(const Packed& c, std::string_view date) const {
    if (c.date & kOtherDate) return other_dates_[c.date & kDateBits] == date;
    auto packed = packed_date(date);
    return packed && *packed == (c.date & kDateBits);
}

std::string CandidateStore::date_text(const Packed& c) const {
    if (c.date & kOtherDate) return other_dates_[c.date & kDateBits];
    uint32_t v = c.date & kDateBits;
    std::string out = "0000-00-00";
    for (size_t k : {9, 8, 6, 5, 3, 2, 1, 0}) {
        out[k] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return out;
}

std::optional<uint32_t> CandidateStore::packed_date(std::string_view d) {
    if (d.size() != 10 || d[4] != '-' || d[7] != '-') return std::nullopt;
    uint32_t v = 0;
    for (size_t k : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (d[k] < '0' || d[k] > '9') return std::nullopt;
        v = v * 10 + static_cast<uint32_t>(d[k] - '0');
    }
    return v;
}

std::optional<uint32_t> CandidateStore::packed_fp(std::string_view fp) {
    if (fp.size() != 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : fp) {
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
        else return std::nullopt;
        v = v << 4 | digit;
    }
    return v;
}

void CandidateStore::add(uint32_t account, int64_t id, std::string_view date, int64_t amount,
                         std::optional<std::string_view> import_fp, std::optional<std::string_view> payee) {
    if (items_.size() >= kPositionLimit) fatal("staging: more duplicate candidates than 32-bit positions");
    if (account >= ranges_.size()) ranges_.resize(account + 1, Range{0, 0});
    auto pos = static_cast<uint32_t>(items_.size());
    Range& r = ranges_[account];
    if (r.begin == r.end) r.begin = r.end = pos;
    Packed c{};
    c.id = id;
    c.amount = amount;
    auto day = date_day_number(date);
    // Day numbers of four-digit years stay far inside 32 bits.
    c.day = day && *day > INT32_MIN && *day <= INT32_MAX ? static_cast<int32_t>(*day) : kNoDay;
    if (day && c.day == kNoDay) fatal("staging: a candidate's day number out of range");
    if (auto packed = packed_date(date)) {
        c.date = *packed;
    } else {
        c.date = kOtherDate | static_cast<uint32_t>(other_dates_.size());
        other_dates_.emplace_back(date);
    }
    if (import_fp) {
        if (auto packed = packed_fp(*import_fp)) {
            c.fp = *packed;
            c.date |= kHasFp;
        }
    }
    c.payee = kNone;
    if (payee) {
        auto found = payee_ids_.find(*payee);
        if (found != payee_ids_.end()) {
            c.payee = found->second;
        } else {
            c.payee = static_cast<uint32_t>(payees_.size());
            payees_.emplace_back(*payee);
            payee_ids_.emplace(std::string_view(payees_.back()), c.payee);
        }
    }
    items_.push_back(c);
    r.end = pos + 1;
}

std::optional<int64_t> date_day_number(std::string_view date) {
    if (date.size() < 10) return std::nullopt;
    for (size_t i = 0; i < 10; ++i)
        if (static_cast<unsigned char>(date[i]) >= 0x80) return std::nullopt;
    int64_t year = parse_part(date.substr(0, 4)).value_or(1970);
    int64_t month = parse_part(date.substr(5, 2)).value_or(1);
    int64_t day = parse_part(date.substr(8, 2)).value_or(1);
    int64_t y = month < 3 ? year - 1 : year;
    int64_t era = floor_div(y, 400);
    int64_t yoe = y - 400 * era;
    int64_t mp = ((month + 9) % 12 + 12) % 12;
    int64_t doy = floor_div(153 * mp + 2, 5) + day - 1;
    return era * 146097 + 365 * yoe + yoe / 4 - yoe / 100 + doy;
}

}  // namespace brackwin::fast_import
