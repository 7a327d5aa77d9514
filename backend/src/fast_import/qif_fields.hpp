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

enum class AccountType : uint8_t { Checking, Cash, Credit, Asset, Liability, Investment };
std::string_view account_type_text(AccountType type);

// "YYYY-MM-DD", or nothing when the text is no date. Unlike the page, a compact
// year-first date keeps a year below 1000 as written, with four digits.
std::optional<std::string> parse_qif_date(std::string_view text, DateOrder order);
// A real calendar date with year 0 to 9999 as "YYYY-MM-DD", else nothing.
std::optional<std::string> format_qif_date(uint32_t year, uint32_t month, uint32_t day);

// Hundredths, or nothing for an absent or unreadable text. Values beyond the
// signed 64-bit range saturate.
std::optional<int64_t> parse_qif_amount(std::optional<std::string_view> text);

struct CategoryField {
    std::optional<std::string> category;
    std::optional<std::string> transfer;
    std::optional<std::string> klass;  // the QIF class after "/", a tag
};
// "[]" gives neither transfer nor category (the page keeps an empty transfer).
CategoryField parse_qif_category_field(std::optional<std::string_view> text);

// `name` is already trimmed and lower-cased.
std::optional<AccountType> qif_account_type(std::string_view name);

}  // namespace brackwin::fast_import
