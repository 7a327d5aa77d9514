// The existing transactions a staged import may repeat, packed for a
// re-import of a lifetime of history, and the day numbers of their dates.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fast_import/fast_hash.hpp"

namespace brackwin::fast_import {

// No position, row, node or id. Every count of the classification pass stays
// below kPositionLimit, clear of this and of the one marker below it.
inline constexpr uint32_t kNone = UINT32_MAX;
inline constexpr uint32_t kPositionLimit = UINT32_MAX - 2;

// Days since 1 March of year 0 (proleptic Gregorian) of a "YYYY-MM-DD" text;
// only differences are used. A part that is no number reads as 1970, 1 or 1.
// A text shorter than ten bytes, or with a non-ASCII byte among its first ten,
// has no day number.
std::optional<int64_t> date_day_number(std::string_view date);

// The existing transactions each staged account's rows may repeat. A re-import
// of a lifetime of history meets a candidate for every row, so a candidate is
// 32 bytes: a date of the form "YYYY-MM-DD" is kept as its digits, a
// fingerprint of eight lower-case hexadecimal digits (the only form a staged
// row can carry) as its value, and each distinct payee text once.
class CandidateStore {
public:
    static constexpr uint32_t kNone = fast_import::kNone;
    static constexpr int32_t kNoDay = INT32_MIN;

    struct Packed {
        int64_t id;
        int64_t amount;
        int32_t day;     // kNoDay when the date has no day number
        uint32_t date;   // see date_text
        uint32_t fp;     // meaningful when has_fp()
        uint32_t payee;  // index of the payee text, or kNone
    };

    explicit CandidateStore(size_t accounts = 0) : ranges_(accounts, Range{0, 0}) {}

    // Accounts are filled one after another, each in ascending id order.
    void add(uint32_t account, int64_t id, std::string_view date, int64_t amount,
             std::optional<std::string_view> import_fp, std::optional<std::string_view> payee);

    bool any() const { return !items_.empty(); }
    size_t accounts() const { return ranges_.size(); }
    // Candidates of one account: positions [begin, end) of all candidates.
    uint32_t begin(uint32_t account) const { return account < ranges_.size() ? ranges_[account].begin : 0; }
    uint32_t end(uint32_t account) const { return account < ranges_.size() ? ranges_[account].end : 0; }
    const Packed& at(uint32_t pos) const { return items_[pos]; }
    uint32_t size() const { return static_cast<uint32_t>(items_.size()); }
    size_t payee_count() const { return payees_.size(); }

    static bool has_fp(const Packed& c) { return (c.date & kHasFp) != 0; }
    bool same_date(const Packed& c, std::string_view date) const;
    std::string date_text(const Packed& c) const;
    const std::string* payee_text(const Packed& c) const { return c.payee == kNone ? nullptr : &payees_[c.payee]; }

    // "YYYY-MM-DD" in digits as YYYYMMDD, or nothing.
    static std::optional<uint32_t> packed_date(std::string_view date);
    // Eight lower-case hexadecimal digits as their value, or nothing.
    static std::optional<uint32_t> packed_fp(std::string_view fp);

private:
    // YYYYMMDD stays below 2^27, so the top bits of `date` are free.
    static constexpr uint32_t kOtherDate = 1u << 31;  // the rest indexes other_dates_
    static constexpr uint32_t kHasFp = 1u << 30;
    static constexpr uint32_t kDateBits = kHasFp - 1;

    struct Range {
        uint32_t begin;
        uint32_t end;
    };
    std::vector<Range> ranges_;
    std::vector<Packed> items_;
    std::deque<std::string> payees_;  // stable addresses for the borrowed keys
    FastStrMap<uint32_t> payee_ids_;
    std::vector<std::string> other_dates_;
};

}  // namespace brackwin::fast_import
