// The record parser of the back end's QIF reader and the records it produces.
// One call turns one stretch of QIF text (a whole file or one chunk of it) into
// parse events in file order and register transactions (StagedRow). Only cash
// registers become rows; account and category lists are read; investment
// records, security lists and prices are only counted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fast_import/compact_list.hpp"
#include "fast_import/qif_fields.hpp"
#include "fast_import/row_text.hpp"
#include "fast_import/slot_list.hpp"

namespace brackwin::fast_import {

enum class Cleared : uint8_t { None, Cleared, Reconciled };
std::string_view cleared_text(Cleared c);  // "", "c", "R"

enum class RowStatus : uint8_t { New, Duplicate, Possible, Counterpart };
std::string_view row_status_text(RowStatus s);  // "new", "duplicate", "possible", "counterpart"

struct QifSplit {
    RowText category;
    RowText transfer;
    RowText memo;
    int64_t amount = 0;  // hundredths
    // A transfer split's other side, when the file holds it as a row of its own
    // (set by staging): the cleared state that side is written with.
    std::optional<Cleared> counter_cleared;

    bool operator==(const QifSplit&) const = default;
};

// One register transaction of the file. Optional texts are never empty. The
// small fields come first so that they share one word instead of padding
// four; a large file holds millions of these.
struct StagedRow {
    static constexpr uint32_t kNoAccount = UINT32_MAX;

    uint32_t account = kNoAccount;  // index into ParsedQif::accounts, set by the merge
    Cleared cleared = Cleared::None;
    // Set by staging, with `fingerprint` and `note` below.
    RowStatus status = RowStatus::New;
    bool include = true;
    bool opening = false;
    std::optional<Cleared> counter_cleared;  // of the other side of a transfer without splits
    // For a counterpart row: the row whose transfer it is the other side of.
    uint32_t pair = kNoAccount;

    RowDate date;  // "YYYY-MM-DD"
    RowFingerprint fingerprint;
    int64_t amount = 0;  // hundredths
    RowText payee;
    RowText memo;
    RowText num;
    RowText category;
    RowText transfer;
    CompactList<QifSplit> splits;
    CompactList<RowText> tags;  // distinct classes, in order of first appearance
    RowText note;

    bool operator==(const StagedRow&) const = default;
};

using StagedRows = SlotList<StagedRow>;

struct SectionStart {
    std::string section;
    bool operator==(const SectionStart&) const = default;
};
struct AccountItem {
    std::string name;
    std::optional<AccountType> ty;
    bool operator==(const AccountItem&) const = default;
};
// The k-th marker of a parse stands for its k-th row.
struct RowMarker {
    bool operator==(const RowMarker&) const = default;
};
struct CategoryItem {
    std::string name;
    bool income = false;
    bool operator==(const CategoryItem&) const = default;
};
struct WarningItem {
    std::string text;
    bool operator==(const WarningItem&) const = default;
};
struct Unsupported {
    bool investment = false;  // a record of an investment register, not a security or a price
    bool operator==(const Unsupported&) const = default;
};
// A record of a section the reader does not read (memorised transactions,
// classes, or no section at all), named so a file of nothing else can be told
// apart from an empty one.
struct UnreadRecord {
    std::string section;
    bool operator==(const UnreadRecord&) const = default;
};
using QifItem =
    std::variant<SectionStart, AccountItem, RowMarker, CategoryItem, WarningItem, Unsupported, UnreadRecord>;

struct QifAccount {
    std::optional<std::string> name;  // absent for an account only a type header opened
    std::optional<AccountType> ty;
    uint64_t rows = 0;
    bool named_after_file = false;  // the name is the file's: the file names no account
    bool operator==(const QifAccount&) const = default;
};

struct QifCategory {
    std::string name;
    bool income = false;
    bool operator==(const QifCategory&) const = default;
};

// An answer carries this many warnings at most; the count says how many there were.
inline constexpr size_t kMaxWarnings = 100;

struct ParsedQif {
    std::vector<QifAccount> accounts;
    StagedRows rows;
    std::vector<QifCategory> categories;
    std::vector<std::string> warnings;  // the first kMaxWarnings, in file order
    uint64_t warning_count = 0;
    uint64_t unsupported = 0;
    uint64_t investment_records = 0;  // those of `unsupported` that are investment register records
    std::vector<std::string> unread_sections;  // distinct, in file order
    DateShapes date_shapes;
    DateOrder date_order = DateOrder::MDY;  // the order the dates were read in
    bool operator==(const ParsedQif&) const = default;
};

struct ParsedRecords {
    std::vector<QifItem> items;
    StagedRows rows;
    DateShapes date_shapes;
};

struct SectionFlags {
    bool register_ = false;
    bool account_list = false;
    bool category_list = false;
    bool investment = false;
    bool prices = false;
};

bool is_cash_register_type(std::string_view section);
SectionFlags classify_qif_section(std::string_view section);
// The section after a header line (first byte "!", trailing white space removed).
std::string next_qif_section(std::string_view current, std::string_view header_line);

// `start_section` is the section in force where the text begins ("" at the
// start of a file). Never fails: bad records become warnings or are skipped.
ParsedRecords parse_qif_records(std::string_view text, std::string_view start_section, DateOrder order);

// Rows a stretch of text can give at most: a row ends at a "^" line or at the
// end of the text, so its "^" bytes plus one.
size_t qif_row_bound(std::string_view text);

// The same parse, with the rows constructed in order in slots[0], slots[1], ...
// (memory that holds no rows yet) instead of a list of their own, so a chunked
// read builds every row once, on its own worker. `capacity` must be at least
// qif_row_bound(text); the caller owns the `placed` rows made.
struct PlacedRecords {
    std::vector<QifItem> items;
    size_t placed = 0;  // rows written to the slots
    DateShapes date_shapes;
};
PlacedRecords parse_qif_records_into(std::string_view text, std::string_view start_section, DateOrder order,
                                     StagedRow* slots, size_t capacity);

// The placed parse with the rows counted instead of marked: no RowMarker
// items; `rows_before[k]` is the number of rows placed before items[k]. A file
// of millions of rows has a handful of other items, so this is one number per
// item instead of one item per row.
struct CountedRecords {
    std::vector<QifItem> items;
    std::vector<size_t> rows_before;
    size_t placed = 0;
    DateShapes date_shapes;
};

// A line made only of carets ends a record; some programs write "^^".
bool is_record_end_line(std::string_view line);

// Hundredths as "-1234.56".
std::string format_hundredths(int64_t amount);
CountedRecords parse_qif_records_counted(std::string_view text, std::string_view start_section, DateOrder order,
                                         StagedRow* slots, size_t capacity);

}  // namespace brackwin::fast_import
