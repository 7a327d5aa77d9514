// Field readers of the back end's QIF reader: dates (D lines), amounts (T, U
// and $ lines), category fields (L and S lines) and account types. The common
// forms are read in place with integer arithmetic; they agree with the page's
// QIF reader except at the edges noted where each is defined.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brackwin::fast_import {

// Order of day, month and year in dates that are not year-first.
enum class DateOrder : uint8_t { MDY = 0, DMY = 1, YMD = 2 };

// "DMY" and "YMD" name their orders; anything else, or nothing, is MDY.
DateOrder date_order_from_text(std::string_view text);
std::string_view date_order_text(DateOrder order);  // "MDY", "DMY", "YMD"

enum class AccountType : uint8_t { Checking, Cash, Credit, Asset, Liability, Investment };
std::string_view account_type_text(AccountType type);

// What a file's dates say about their order, gathered while they are read.
// Only dates of the form "number, separator, number, separator, number" take
// part; a four-digit first number is a year in every order.
struct DateShapes {
    bool year_first = false;      // a date whose first number has four digits
    bool day_month = false;       // a date with another first number
    bool first_over_12 = false;   // ... whose first number is above 12
    bool second_over_12 = false;  // ... whose second number is above 12
    bool dotted = false;          // ... written with a point after its first number ("02.01.2024")

    void merge(const DateShapes& other);
    bool operator==(const DateShapes&) const = default;
};

// The order the dates were written in: year first when every date is; day
// first when some first number is above 12 and no second number is; else
// month first. Year-first dates read alike in every order, so among other
// dates they are left out (a file that mixes "2024-01-15" with "15/01/24" is
// read day first).
DateOrder detect_date_order(const DateShapes& shapes);

// "YYYY-MM-DD", or nothing when the text is no date. As in the page's reader, a
// compact year-first date keeps its year as written (no century rule) and a
// year below 1000 is written with four digits, so text order stays date order
// (both suites read tests/data/qif_dates.json). When
// `shapes` is given, the date's shape is noted there, also when it is no date.
std::optional<std::string> parse_qif_date(std::string_view text, DateOrder order, DateShapes* shapes = nullptr);
// A real calendar date with year 0 to 9999 as "YYYY-MM-DD", else nothing.
std::optional<std::string> format_qif_date(uint32_t year, uint32_t month, uint32_t day);

// Hundredths, or nothing for an absent or unreadable text. Values beyond the
// signed 64-bit range saturate. An amount with at most two decimals is read
// exactly, whatever its size.
std::optional<int64_t> parse_qif_amount(std::optional<std::string_view> text);

// The largest amount, in minor units, that the page holds exactly (2^53 - 1).
inline constexpr int64_t kMaxExactAmount = 9007199254740991;

// Slices of the field's text.
struct CategoryField {
    std::optional<std::string_view> category;
    std::optional<std::string_view> transfer;
    std::optional<std::string_view> klass;  // the QIF class after "/", a tag
};
// "[]" gives neither transfer nor category (the page keeps an empty transfer).
CategoryField parse_qif_category_field(std::optional<std::string_view> text);

// `name` is already trimmed and lower-cased.
std::optional<AccountType> qif_account_type(std::string_view name);

}  // namespace brackwin::fast_import
