// Letter values are slices of the input: nothing is copied until a row,
// account or category is built, and the letter table is reset through the list
// of letters set in the record rather than by clearing all 128 slots.
#include "fast_import/qif_records.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/fatal.hpp"
#include "base/text.hpp"
#include "base/unicode_case.hpp"
#include "db/import_texts.hpp"

namespace brackwin::fast_import {

std::string_view cleared_text(Cleared c) {
    switch (c) {
        case Cleared::None: return "";
        case Cleared::Cleared: return "c";
        case Cleared::Reconciled: return "R";
    }
    return "";
}

std::string_view row_status_text(RowStatus s) {
    switch (s) {
        case RowStatus::New: return "new";
        case RowStatus::Duplicate: return "duplicate";
        case RowStatus::Possible: return "possible";
        case RowStatus::Counterpart: return "counterpart";
    }
    return "new";
}

bool is_cash_register_type(std::string_view s) {
    return s == "bank" || s == "cash" || s == "ccard" || s == "oth a" || s == "oth l";
}

SectionFlags classify_qif_section(std::string_view s) {
    SectionFlags f;
    f.register_ = is_cash_register_type(s);
    f.account_list = s == "account";
    f.category_list = s == "cat";
    f.investment = s == "invst" || s == "security";
    f.prices = s == "prices";
    return f;
}

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string next_section_of_lower(std::string_view current, std::string_view lower) {
    if (starts_with(lower, "!type:")) return std::string(text::trim_whitespace(lower.substr(6)));
    if (lower == "!account") return "account";
    if (starts_with(lower, "!option") || starts_with(lower, "!clear")) return std::string(current);
    return std::string(lower.substr(1));
}

std::string_view trim_line_end(std::string_view line) {
    while (!line.empty()) {
        auto c = static_cast<unsigned char>(line.back());
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            line.remove_suffix(1);
        } else if (c >= 0x80) {
            size_t n = text::whitespace_length_before_end(line);
            if (n == 0) break;
            line.remove_suffix(n);
        } else {
            break;
        }
    }
    return line;
}

std::optional<std::string> trimmed_text(const std::optional<std::string_view>& value) {
    if (!value) return std::nullopt;
    std::string_view t = text::trim_whitespace(*value);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

RowText interned(TextInterner& texts, const std::optional<std::string_view>& value) {
    return value ? texts.intern(*value) : RowText();
}

RowText trimmed_interned(TextInterner& texts, const std::optional<std::string_view>& value) {
    if (!value) return {};
    std::string_view t = text::trim_whitespace(*value);
    if (t.empty()) return {};
    return texts.intern(t);
}

// An amount line with nothing after its letter is read as a missing line, as the page's reader reads it.
std::optional<std::string_view> written_amount(std::optional<std::string_view> value) {
    if (!value || text::trim_whitespace(*value).empty()) return std::nullopt;
    return value;
}

void add_tag(TextInterner& texts, CompactList<RowText>& tags, std::optional<std::string_view> klass) {
    if (!klass) return;
    for (const auto& t : tags)
        if (*t == *klass) return;
    tags.push_back(texts.intern(*klass));
}

struct OpenSplit {
    std::string_view category;
    std::optional<std::string_view> memo;
    std::optional<std::string_view> amount;
};

class RecordParser {
public:
    RecordParser(std::string_view start_section, DateOrder order, size_t text_size, StagedRow* slots = nullptr,
                 size_t capacity = 0)
        : order_(order), slots_(slots), capacity_(capacity) {
        set_section(std::string(start_section));
        // Placed rows are counted instead of marked, so items stay few there.
        if (!slots_) out_.items.reserve(text_size / 40);
        if (!slots_) out_.rows.reserve(text_size / 40);
    }

    size_t placed() const { return placed_; }
    std::vector<size_t> take_rows_before() { return std::move(rows_before_); }

    void line(std::string_view line) {
        if (line[0] == '!') {
            std::string lower = text::lower_case(line);
            set_section(next_section_of_lower(section_, lower));
            if (starts_with(lower, "!type:") && (flags_.register_ || section_ == "invst"))
                emit(SectionStart{section_});
            return;
        }
        if (is_record_end_line(line)) {
            end_record();
            return;
        }
        if (flags_.prices) {
            emit(Unsupported{});
            return;
        }
        auto letter = static_cast<unsigned char>(line[0]);
        if (letter >= 0x80) return;
        std::string_view value = line.substr(1);
        if (flags_.register_) {
            if (letter == 'S') {
                splits_.push_back(OpenSplit{value, std::nullopt, std::nullopt});
                return;
            }
            if (!splits_.empty() && (letter == 'E' || letter == '$')) {
                (letter == 'E' ? splits_.back().memo : splits_.back().amount) = value;
                return;
            }
        }
        if (!present_[letter]) {
            present_[letter] = true;
            values_[letter] = value;
            letters_.push_back(static_cast<char>(letter));
        }
    }

    ParsedRecords finish() {
        if (!letters_.empty()) end_record();
        out_.date_shapes = shapes_;
        return std::move(out_);
    }

private:
    template <typename Item>
    void emit(Item&& item) {
        if (slots_) {
            if constexpr (std::is_same_v<std::decay_t<Item>, RowMarker>) return;
            rows_before_.push_back(placed_);
        }
        out_.items.emplace_back(std::forward<Item>(item));
    }

    std::optional<std::string_view> get(char letter) const {
        auto i = static_cast<unsigned char>(letter);
        if (!present_[i]) return std::nullopt;
        return values_[i];
    }

    // A text the record writes, held to what the page can read; a cut is noted for the record's warning.
    std::optional<std::string_view> held(std::optional<std::string_view> value, std::string_view field) {
        if (!value) return value;
        const std::string_view kept = db::held_import_text(*value);
        const bool noted = std::find(cut_fields_.begin(), cut_fields_.end(), field) != cut_fields_.end();
        if (kept.size() != value->size() && !noted) cut_fields_.push_back(field);
        return kept;
    }
    std::optional<std::string_view> held_text(char letter, std::string_view field) { return held(get(letter), field); }

    // The warning naming the record whose texts were cut, if any were.
    void warn_cut(const std::string& record) {
        if (cut_fields_.empty()) return;
        std::string fields;
        for (std::string_view f : cut_fields_) fields += (fields.empty() ? "" : " and ") + std::string(f);
        emit(WarningItem{"Cut the " + fields + " of " + record + " to its first " + db::import_text_limit_words() +
                         ", the longest text an import writes"});
        cut_fields_.clear();
    }

    void set_section(std::string section) {
        section_ = std::move(section);
        flags_ = classify_qif_section(section_);
    }

    void end_record() {
        if (flags_.account_list) {
            auto name = trimmed_text(held_text('N', "name"));
            if (name) {
                std::string type_name;
                if (auto t = get('T')) type_name = text::lower_case(text::trim_whitespace(*t));
                warn_cut("an account record");
                emit(AccountItem{std::move(*name), qif_account_type(type_name)});
            }
        } else if (flags_.register_) {
            build_row();
        } else if (flags_.category_list) {
            auto name = trimmed_text(held_text('N', "name"));
            if (name) {
                warn_cut("a category record");
                emit(CategoryItem{std::move(*name), get('I').has_value()});
            }
        } else if (flags_.investment) {
            emit(Unsupported{section_ == "invst"});
        } else if (!flags_.prices && !letters_.empty()) {
            emit(UnreadRecord{section_});
        }
        for (char c : letters_) present_[static_cast<unsigned char>(c)] = false;
        letters_.clear();
        splits_.clear();
        cut_fields_.clear();
    }

    void skip_record(std::string_view reason, std::string_view value) {
        emit(WarningItem{"Skipped record in " + section_ + ": " + std::string(reason) + " \"" + std::string(value) +
                         "\""});
    }

    // An amount line's value, or nothing after a warning that skips the
    // record: an unreadable amount or one the page cannot hold exactly would
    // otherwise be stored as 0 or as a wrong number without a word.
    std::optional<int64_t> amount_of(std::string_view value) {
        auto amount = parse_qif_amount(value);
        if (!amount) {
            skip_record("Bad amount", value);
            return std::nullopt;
        }
        if (*amount > kMaxExactAmount || *amount < -kMaxExactAmount) {
            skip_record("Amount out of range", value);
            return std::nullopt;
        }
        return amount;
    }

    void build_row() {
        auto d = get('D');
        std::optional<std::string> date;
        if (d) date = parse_qif_date(*d, order_, &shapes_);
        if (!date) {
            skip_record("Bad date", d ? *d : std::string_view("undefined"));
            return;
        }
        StagedRow row;
        row.date = std::move(*date);
        // A blank T line gives no total, and U does not stand in for it (as on the page).
        auto t = get('T');
        auto total_text = written_amount(t ? t : get('U'));
        if (total_text) {
            auto amount = amount_of(*total_text);
            if (!amount) return;
            row.amount = *amount;
        }
        CategoryField field = parse_qif_category_field(held_text('L', "category"));
        row.category = interned(texts_, field.category);
        row.transfer = interned(texts_, field.transfer);
        if (field.klass) row.tags.push_back(texts_.intern(*field.klass));
        row.splits.reserve(splits_.size());
        int64_t lines_sum = 0;
        // A split line whose amount does not read counts 0: the record stands with
        // its total, and the difference shows on the uncategorised line below.
        std::optional<std::string> unread;
        for (const auto& open : splits_) {
            CategoryField sf = parse_qif_category_field(held(open.category, "split category"));
            add_tag(texts_, row.tags, sf.klass);
            QifSplit split;
            split.category = interned(texts_, sf.category);
            split.transfer = interned(texts_, sf.transfer);
            split.memo = trimmed_interned(texts_, held(open.memo, "split memo"));
            if (auto text = written_amount(open.amount)) {
                auto amount = parse_qif_amount(*text);
                if (amount && *amount <= kMaxExactAmount && *amount >= -kMaxExactAmount) split.amount = *amount;
                else if (!unread) unread = std::string(amount ? "Amount out of range" : "Bad amount") + " \"" + std::string(*text) + "\"";
            }
            lines_sum += split.amount;  // checked at every line, so it never nears the 64-bit limit
            if (lines_sum > kMaxExactAmount || lines_sum < -kMaxExactAmount) {
                skip_record("Amount out of range", total_text ? *total_text : std::string_view(format_hundredths(lines_sum)));
                return;
            }
            row.splits.push_back(std::move(split));
        }
        if (!row.splits.empty()) {
            if (!total_text) {
                row.amount = lines_sum;  // no total line: the lines are the total
                if (unread)
                    emit(WarningItem{"Split line of the record in " + section_ + " dated " + std::string(row.date.view()) + ": " +
                                     *unread + ", read as 0"});
            } else if (lines_sum != row.amount) {
                // The total is what the bank moved; the lines are the owner's
                // breakdown of it, so the total stands and the gap is shown.
                const int64_t gap = row.amount - lines_sum;
                emit(WarningItem{"Split lines of the record in " + section_ + " dated " + std::string(row.date.view()) + " add up to " +
                                 format_hundredths(lines_sum) + ", not to its total " + format_hundredths(row.amount) +
                                 ": the difference " + format_hundredths(gap) + " is on an uncategorised line"});
                QifSplit rest;
                rest.amount = gap;
                row.splits.push_back(std::move(rest));
            }
        }
        row.payee = trimmed_interned(texts_, held_text('P', "payee"));
        row.memo = trimmed_interned(texts_, held_text('M', "memo"));
        row.num = trimmed_interned(texts_, held_text('N', "number"));
        warn_cut("the record in " + section_ + " dated " + std::string(row.date.view()));
        emit(RowMarker{});
        if (auto c = get('C')) {
            std::string_view v = text::trim_whitespace(*c);
            if (v == "C" || v == "c" || v == "*") row.cleared = Cleared::Cleared;
            else if (v == "R" || v == "X") row.cleared = Cleared::Reconciled;
        }
        if (!slots_) {
            out_.rows.push_back(std::move(row));
            return;
        }
        if (placed_ >= capacity_) fatal("QIF reader: more rows than the bound of their text");
        std::construct_at(slots_ + placed_, std::move(row));
        ++placed_;
    }

    DateOrder order_;
    std::string section_;
    SectionFlags flags_;
    std::array<std::string_view, 128> values_{};
    std::array<bool, 128> present_{};
    std::string letters_;
    std::vector<OpenSplit> splits_;
    std::vector<std::string_view> cut_fields_;  // the record's fields whose texts were cut, as its warning names them
    ParsedRecords out_;
    StagedRow* slots_;
    size_t capacity_;
    size_t placed_ = 0;
    std::vector<size_t> rows_before_;
    DateShapes shapes_;
    TextInterner texts_;
};

// Calls parser.line for every non-empty line, line ends trimmed.
void feed_lines(RecordParser& parser, std::string_view text) {
    if (text.empty()) return;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p <= end) {
        auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* line_end = lf ? lf : end;
        std::string_view line = trim_line_end(std::string_view(p, static_cast<size_t>(line_end - p)));
        if (!line.empty()) parser.line(line);
        if (!lf) break;
        p = lf + 1;
    }
}

}  // namespace

bool is_record_end_line(std::string_view line) {
    if (line.empty()) return false;
    for (char c : line)
        if (c != '^') return false;
    return true;
}

std::string format_hundredths(int64_t amount) {
    const uint64_t magnitude = amount < 0 ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
    std::string cents = std::to_string(magnitude % 100);
    return (amount < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." + (cents.size() == 1 ? "0" : "") + cents;
}

std::string next_qif_section(std::string_view current, std::string_view header_line) {
    return next_section_of_lower(current, text::lower_case(header_line));
}

ParsedRecords parse_qif_records(std::string_view text, std::string_view start_section, DateOrder order) {
    RecordParser parser(start_section, order, text.size());
    feed_lines(parser, text);
    return parser.finish();
}

size_t qif_row_bound(std::string_view text) {
    size_t carets = 0;
    for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, '^', static_cast<size_t>(
                                                                                   text.data() + text.size() - p))));
         ++p)
        ++carets;
    return carets + 1;
}

CountedRecords parse_qif_records_counted(std::string_view text, std::string_view start_section, DateOrder order,
                                         StagedRow* slots, size_t capacity) {
    RecordParser parser(start_section, order, text.size(), slots, capacity);
    feed_lines(parser, text);
    ParsedRecords finished = parser.finish();  // may place the last row
    return CountedRecords{std::move(finished.items), parser.take_rows_before(), parser.placed(), finished.date_shapes};
}

PlacedRecords parse_qif_records_into(std::string_view text, std::string_view start_section, DateOrder order,
                                     StagedRow* slots, size_t capacity) {
    CountedRecords counted = parse_qif_records_counted(text, start_section, order, slots, capacity);
    PlacedRecords out;
    out.placed = counted.placed;
    out.date_shapes = counted.date_shapes;
    out.items.reserve(counted.items.size() + counted.placed);
    size_t rows = 0;
    for (size_t k = 0; k <= counted.items.size(); ++k) {
        size_t before = k < counted.items.size() ? counted.rows_before[k] : counted.placed;
        for (; rows < before; ++rows) out.items.emplace_back(RowMarker{});
        if (k < counted.items.size()) out.items.push_back(std::move(counted.items[k]));
    }
    return out;
}

}  // namespace brackwin::fast_import
