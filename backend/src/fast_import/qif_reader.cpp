// Chunks start just after a line of "^" alone, where the record parser holds
// no pending record, so a chunk needs only the section in force at its start
// (from a scan of the header lines) and the merge carries the current account
// from one chunk to the next. Rows are built once, inside the workers.
#include "fast_import/qif_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/fatal.hpp"
#include "base/large_pages.hpp"
#include "base/text.hpp"
#include "base/unicode_case.hpp"
#include "base/workers.hpp"
#include "fast_import/fast_hash.hpp"

namespace brackwin::fast_import {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kEmptyFile = "The file is empty.";
constexpr std::string_view kNotQifFile = "This is not a QIF file: it has no header line such as !Type:Bank.";

constexpr std::string_view kNoRecords = "The QIF file holds no records.";

// The most unread sections a refusal names, and the longest name it shows.
constexpr size_t kNamedSections = 5;
constexpr size_t kLongestSectionName = 24;

bool is_nameable_section(std::string_view section) {
    if (section.empty() || section.size() > kLongestSectionName) return false;
    for (char c : section)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

std::string_view trim_end(std::string_view s) {
    while (size_t n = text::whitespace_length_before_end(s)) s.remove_suffix(n);
    return s;
}

// Header lines start with "!" at the start of the text or after a line feed.
// "!" is rare elsewhere, so searching for it beats walking every line. Gives
// the offsets of those in [from, to); each chunk scans its own stretch.
std::vector<size_t> header_offsets(std::string_view text, size_t from, size_t to) {
    std::vector<size_t> offsets;
    const char* base = text.data();
    while (from < to) {
        auto* bang = static_cast<const char*>(std::memchr(base + from, '!', to - from));
        if (!bang) break;
        size_t at = static_cast<size_t>(bang - base);
        from = at + 1;
        if (at == 0 || text[at - 1] == '\n') offsets.push_back(at);
    }
    return offsets;
}

// The section after the header line at `offset`, given the one before it.
std::string section_after(std::string_view text, size_t offset, const std::string& before) {
    size_t lf = text.find('\n', offset);
    std::string_view line = text.substr(offset, lf == std::string_view::npos ? std::string_view::npos : lf - offset);
    return next_qif_section(before, trim_end(line));
}

// The offset just after the first line of carets alone whose preceding line
// feed is at or after `from`, or nothing.
std::optional<size_t> next_caret_line_end(std::string_view text, size_t from) {
    const char* base = text.data();
    size_t i = from;
    while (i < text.size()) {
        auto* lf = static_cast<const char*>(std::memchr(base + i, '\n', text.size() - i));
        if (!lf) return std::nullopt;
        size_t j = static_cast<size_t>(lf - base);
        if (j + 1 < text.size() && text[j + 1] == '^') {
            size_t k = j + 2;
            while (k < text.size() && text[k] == '^') ++k;
            if (k < text.size() && text[k] == '\r') ++k;
            if (k < text.size() && text[k] == '\n') return k + 1;
            i = j + 2;  // carets followed by anything else: go on after them
        } else {
            i = j + 1;
        }
    }
    return std::nullopt;
}

// Whether [from, to) holds a carriage return that is not followed by a line
// feed and is not the text's last byte: a line end of old Mac files.
bool has_lone_cr(std::string_view text, size_t from, size_t to) {
    const char* base = text.data();
    while (from < to) {
        auto* cr = static_cast<const char*>(std::memchr(base + from, '\r', to - from));
        if (!cr) return false;
        size_t at = static_cast<size_t>(cr - base);
        if (at + 1 < text.size() && text[at + 1] != '\n') return true;
        from = at + 1;
    }
    return false;
}

// The text with every lone carriage return made a line feed. The length is
// kept, and with it every offset.
std::string with_lf_line_ends(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i] == '\r' && out[i + 1] != '\n') out[i] = '\n';
    return out;
}

}  // namespace

unsigned qif_parse_workers(size_t length, unsigned parallelism) {
    if (parallelism <= 1 || length < kParallelParseBytes) return 0;
    return worker_count(parallelism);
}

std::vector<size_t> qif_chunk_cuts(std::string_view text, unsigned workers) {
    const size_t length = text.size();
    std::vector<size_t> cuts{0};
    for (unsigned k = 1; k < workers; ++k) {
        size_t s = std::max(length * k / workers, cuts.back());
        auto cut = next_caret_line_end(text, s);
        if (cut && *cut < length && *cut > cuts.back()) cuts.push_back(*cut);
    }
    cuts.push_back(length);
    return cuts;
}

namespace {

// From the row `first` of a chunk on, rows belong to `account`.
struct AccountRun {
    size_t first;
    uint32_t account;
};

void assign_accounts(StagedRow* rows, size_t count, const std::vector<AccountRun>& runs) {
    for (size_t r = 0; r < runs.size(); ++r) {
        size_t end = r + 1 < runs.size() ? runs[r + 1].first : count;
        for (size_t i = runs[r].first; i < end; ++i) rows[i].account = runs[r].account;
    }
}

// Walks the items of each chunk in chunk order, keeping the current account
// across chunks. The rows' accounts come back as runs, so that the rows
// themselves can be written by one thread per chunk.
class ItemMerger {
public:
    explicit ItemMerger(ParsedQif& out) : out_(out) {}

    std::vector<AccountRun> chunk(std::vector<QifItem>& items, size_t row_count) {
        std::vector<AccountRun> runs;
        size_t cursor = 0;
        for (auto& item : items) {
            if (std::holds_alternative<RowMarker>(item)) {
                if (cursor >= row_count) fatal("QIF merge: more row markers than rows");
                rows_to(cursor + 1, cursor, runs);
            } else {
                other(item);
            }
        }
        if (cursor != row_count) fatal("QIF merge: fewer row markers than rows");
        std::vector<QifItem>().swap(items);
        return runs;
    }

    // The same for a chunk whose rows are counted between its items.
    std::vector<AccountRun> chunk(std::vector<QifItem>& items, const std::vector<size_t>& rows_before,
                                  size_t row_count) {
        std::vector<AccountRun> runs;
        size_t cursor = 0;
        for (size_t k = 0; k < items.size(); ++k) {
            if (rows_before[k] < cursor || rows_before[k] > row_count) fatal("QIF merge: rows out of order");
            rows_to(rows_before[k], cursor, runs);
            other(items[k]);
        }
        rows_to(row_count, cursor, runs);
        std::vector<QifItem>().swap(items);
        return runs;
    }

    // An account that only a type header opened and that got no rows is noise;
    // so is an investment account without rows, as this reader stages no
    // investment records: the summary counts them instead.
    void drop_accounts_left_empty() {
        std::vector<uint32_t> new_index(out_.accounts.size());
        std::vector<QifAccount> kept;
        kept.reserve(out_.accounts.size());
        for (size_t i = 0; i < out_.accounts.size(); ++i) {
            new_index[i] = static_cast<uint32_t>(kept.size());
            const auto& account = out_.accounts[i];
            if (account.rows == 0 && (!account.name || account.ty == AccountType::Investment)) continue;
            kept.push_back(std::move(out_.accounts[i]));
        }
        if (kept.size() != out_.accounts.size())
            for (auto& row : out_.rows) row.account = new_index[row.account];
        out_.accounts = std::move(kept);
    }

private:
    // Rows [cursor, end) of the chunk belong to the current account.
    void rows_to(size_t end, size_t& cursor, std::vector<AccountRun>& runs) {
        if (end == cursor) return;
        if (!current_) open_unnamed();
        out_.accounts[*current_].rows += end - cursor;
        if (runs.empty() || runs.back().account != *current_) runs.push_back(AccountRun{cursor, *current_});
        cursor = end;
    }

    void other(QifItem& item) {
        if (auto* start = std::get_if<SectionStart>(&item)) {
            if (!current_) open_unnamed();
            auto& account = out_.accounts[*current_];
            if (!account.ty) account.ty = qif_account_type(start->section);
        } else if (auto* acc = std::get_if<AccountItem>(&item)) {
            std::string key = text::lower_case(acc->name);
            auto found = by_lower_name_.find(key);
            uint32_t index;
            if (found != by_lower_name_.end()) {
                index = found->second;
            } else {
                index = static_cast<uint32_t>(out_.accounts.size());
                out_.accounts.push_back(QifAccount{std::move(acc->name), std::nullopt, 0});
                by_lower_name_.emplace(std::move(key), index);
            }
            if (acc->ty) out_.accounts[index].ty = acc->ty;
            current_ = index;
        } else if (auto* cat = std::get_if<CategoryItem>(&item)) {
            out_.categories.push_back(QifCategory{std::move(cat->name), cat->income});
        } else if (auto* warning = std::get_if<WarningItem>(&item)) {
            out_.warning_count += 1;
            if (out_.warnings.size() < kMaxWarnings) out_.warnings.push_back(std::move(warning->text));
        } else if (auto* unsupported = std::get_if<Unsupported>(&item)) {
            out_.unsupported += 1;
            out_.investment_records += unsupported->investment;
        } else if (auto* unread = std::get_if<UnreadRecord>(&item)) {
            auto& seen = out_.unread_sections;
            if (std::find(seen.begin(), seen.end(), unread->section) == seen.end()) seen.push_back(unread->section);
        }
    }

    void open_unnamed() {
        out_.accounts.push_back(QifAccount{});
        current_ = static_cast<uint32_t>(out_.accounts.size() - 1);
    }

    ParsedQif& out_;
    TextMap<uint32_t> by_lower_name_;
    std::optional<uint32_t> current_;
};

// The row list of a chunked read: one block with a slot for each of the
// chunks' row bounds and no rows yet, in 2 MiB pages where the system offers
// them (a fraction of the kernel work of 4 KiB pages for hundreds of
// megabytes). Each chunk's worker constructs its rows in its own stretch, so
// the block is written, and faulted in, by all workers at once.
StagedRows row_block(size_t slots) {
    StagedRows rows;
    reserve_on_large_pages(rows, slots);
    return rows;
}

// Moves the row in slot `from` to the empty slot `to`, leaving `from` empty.
void relocate(StagedRow* from, StagedRow* to) {
    std::construct_at(to, std::move(*from));
    std::destroy_at(from);
}

// Each chunk's rows stand at slots[offsets[j] ...) and move down to close the
// empty slots between stretches; every chunk moves on its own thread. A chunk's
// rows at or beyond where the next chunk's rows will start are set aside
// first, so no thread writes where another still reads: after that each chunk
// writes only below the next one's destination and reads only its own rows
// above its own destination. Moving front to back into lower slots, a chunk
// only ever writes slots that are empty by then. Returns the rows in place,
// which fill slots[0 ...) with no slot between them.
size_t close_up_chunks(StagedRow* slots, const std::vector<size_t>& offsets, const std::vector<size_t>& placed,
                       const std::vector<std::vector<AccountRun>>& runs) {
    const size_t chunks = offsets.size();
    std::vector<size_t> dest(chunks + 1, 0);
    for (size_t j = 0; j < chunks; ++j) dest[j + 1] = dest[j] + placed[j];
    std::vector<StagedRows> aside(chunks);
    auto tail_of = [&](size_t j) { return std::min(placed[j], offsets[j] - dest[j]); };
    run_scoped_threads(chunks, [&](size_t j) {
        assign_accounts(slots + offsets[j], placed[j], runs[j]);
        size_t tail = tail_of(j);
        aside[j].reserve(tail);
        StagedRow* from = slots + offsets[j] + placed[j] - tail;
        for (size_t k = 0; k < tail; ++k) relocate(from + k, aside[j].spare() + k);
        aside[j].adopt_spare(tail);
    });
    run_scoped_threads(chunks, [&](size_t j) {
        if (offsets[j] == dest[j]) return;
        size_t front = placed[j] - tail_of(j);
        for (size_t k = 0; k < front; ++k) relocate(slots + offsets[j] + k, slots + dest[j] + k);
    });
    run_scoped_threads(chunks, [&](size_t j) {
        StagedRow* to = slots + dest[j + 1] - aside[j].size();
        for (size_t k = 0; k < aside[j].size(); ++k) std::construct_at(to + k, std::move(aside[j][k]));
        aside[j] = StagedRows();
    });
    return dest[chunks];
}

}  // namespace

ParsedQif merge_parsed_chunks(std::vector<ParsedRecords> outputs) {
    ParsedQif out;
    ItemMerger merger(out);
    size_t total = 0;
    for (auto& chunk : outputs) {
        assign_accounts(chunk.rows.data(), chunk.rows.size(), merger.chunk(chunk.items, chunk.rows.size()));
        total += chunk.rows.size();
        out.date_shapes.merge(chunk.date_shapes);
    }
    if (outputs.size() == 1) {
        out.rows = std::move(outputs.front().rows);
    } else {
        out.rows.reserve(total);
        for (auto& chunk : outputs)
            for (auto& row : chunk.rows) out.rows.push_back(std::move(row));
    }
    merger.drop_accounts_left_empty();
    return out;
}

ParsedQif parse_qif_text(std::string_view text, DateOrder order) {
    return parse_qif_text(text, order, available_parallelism());
}

ParsedQif parse_qif_text(std::string_view text, DateOrder order, unsigned parallelism) {
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    unsigned workers = qif_parse_workers(text.size(), parallelism);
    if (workers == 0) {
        std::string lf_text;
        if (has_lone_cr(text, 0, text.size())) text = lf_text = with_lf_line_ends(text);
        std::vector<ParsedRecords> outputs;
        outputs.push_back(parse_qif_records(text, "", order));
        ParsedQif out = merge_parsed_chunks(std::move(outputs));
        out.date_order = order;
        return out;
    }
    return parse_qif_chunks(text, order, workers);
}

ParsedQif parse_qif_chunks(std::string_view text, DateOrder order, unsigned workers) {
    std::vector<size_t> cuts = qif_chunk_cuts(text, workers);
    const size_t chunks = cuts.size() - 1;
    auto chunk_text = [&](size_t c) { return text.substr(cuts[c], cuts[c + 1] - cuts[c]); };

    // Every chunk parses into its own stretch of the one row list, sized by an
    // upper bound of its rows; the stretches are then closed up in order. The
    // rows are never held twice, as separate per-chunk lists would be.
    struct ChunkScan {
        size_t bound = 0;
        std::vector<size_t> headers;
        bool lone_cr = false;
    };
    std::vector<ChunkScan> scans = run_scoped_workers(chunks, [&](size_t c) {
        return ChunkScan{qif_row_bound(chunk_text(c)), header_offsets(text, cuts[c], cuts[c + 1]),
                         has_lone_cr(text, cuts[c], cuts[c + 1])};
    });
    // Lines that end in a carriage return alone hide the record ends the cuts
    // look for; such files are rare, so they are read from a copy with line
    // feeds, cut afresh.
    for (const auto& scan : scans)
        if (scan.lone_cr) return parse_qif_chunks(with_lf_line_ends(text), order, workers);
    // A chunk starts in the section of the last header line before it.
    std::vector<std::string> start_sections(chunks);
    std::string section;
    for (size_t c = 0; c < chunks; ++c) {
        start_sections[c] = section;
        for (size_t offset : scans[c].headers) section = section_after(text, offset, section);
    }
    std::vector<size_t> bounds(chunks), offsets(chunks, 0);
    for (size_t c = 0; c < chunks; ++c) {
        bounds[c] = scans[c].bound;
        if (c > 0) offsets[c] = offsets[c - 1] + bounds[c - 1];
    }

    ParsedQif out;
    out.rows = row_block(offsets.back() + bounds.back());
    StagedRow* slots = out.rows.spare();
    std::vector<CountedRecords> outputs = run_scoped_workers(chunks, [&](size_t c) {
        return parse_qif_records_counted(chunk_text(c), start_sections[c], order, slots + offsets[c], bounds[c]);
    });

    ItemMerger merger(out);
    std::vector<std::vector<AccountRun>> runs;
    std::vector<size_t> placed;
    for (auto& output : outputs) {
        runs.push_back(merger.chunk(output.items, output.rows_before, output.placed));
        placed.push_back(output.placed);
        out.date_shapes.merge(output.date_shapes);
    }
    out.date_order = order;
    out.rows.adopt_spare(close_up_chunks(slots, offsets, placed, runs));
    merger.drop_accounts_left_empty();
    return out;
}

namespace {

// How many years from the middle of a file's dates a record's date may lie before it is named (the page's reader
// names the same records in the same words).
constexpr int kFarDateYears = 50;

int year_of(std::string_view date) {
    int y = 0;
    for (size_t i = 0; i < 4 && i < date.size(); ++i) y = y * 10 + (date[i] - '0');
    return y;
}

// A warning for each record whose year lies more than kFarDateYears from the middle year of the file's records:
// a year no date order or century brings near the rest is a slip the user should see.
void warn_far_dates(ParsedQif& parsed) {
    if (parsed.rows.size() < 3) return;
    // Years are counted, not sorted: a file holds millions of rows and a few centuries at most.
    std::map<int, uint64_t> years;
    for (const StagedRow& row : parsed.rows) years[year_of(row.date.view())] += 1;
    const uint64_t below = (parsed.rows.size() - 1) / 2;
    uint64_t seen = 0;
    int middle = 0;
    for (const auto& [year, n] : years) {
        seen += n;
        if (seen > below) {
            middle = year;
            break;
        }
    }
    if (years.begin()->first >= middle - kFarDateYears && years.rbegin()->first <= middle + kFarDateYears) return;
    for (const StagedRow& row : parsed.rows) {
        const int y = year_of(row.date.view());
        if (y >= middle - kFarDateYears && y <= middle + kFarDateYears) continue;
        const auto& name = row.account < parsed.accounts.size() ? parsed.accounts[row.account].name : std::nullopt;
        parsed.warning_count += 1;
        if (parsed.warnings.size() < kMaxWarnings)
            parsed.warnings.push_back("The record dated " + std::string(row.date.view()) + " in " +
                                      (name ? "\"" + *name + "\"" : std::string("the file's account")) +
                                      " is more than " + std::to_string(kFarDateYears) +
                                      " years from the file's other dates: check its year");
    }
}

}  // namespace

void name_after_file(ParsedQif& parsed, std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = file.rfind('.');
    if (dot != std::string_view::npos && dot > 0) file = file.substr(0, dot);
    // A path's bytes need not be UTF-8; the name is shown and stored as text.
    const std::string name = text::display_form(text::trim_whitespace(file));
    if (name.empty()) return;
    for (auto& account : parsed.accounts)
        if (!account.name) {
            account.name = name;
            account.named_after_file = true;
        }
}

Result<ParsedQif> read_qif(std::string_view text, std::optional<DateOrder> order, unsigned parallelism) {
    ParsedQif parsed = parse_qif_text(text, order.value_or(DateOrder::MDY), parallelism);
    if (!order) {
        // Only a day-first file reads differently from the first parse: a
        // year-first date reads alike in every order.
        const DateOrder detected = detect_date_order(parsed.date_shapes);
        if (detected == DateOrder::DMY) parsed = parse_qif_text(text, detected, parallelism);
        parsed.date_order = detected;
    }
    warn_far_dates(parsed);
    if (auto refusal = qif_refusal(text, parsed)) return error(std::move(*refusal));
    return parsed;
}

std::optional<std::string> qif_refusal(std::string_view text, const ParsedQif& parsed) {
    if (!parsed.rows.empty() || parsed.warning_count > 0 || parsed.unsupported > 0 || !parsed.categories.empty())
        return std::nullopt;
    for (const auto& account : parsed.accounts)
        if (account.name) return std::nullopt;
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    bool blank = true;
    for (char c : text)
        if (c != ' ' && (c < '\t' || c > '\r')) {
            blank = false;
            break;
        }
    if (blank) return std::string(kEmptyFile);
    bool header = !text.empty() && text.front() == '!';
    for (size_t i = 1; !header && i < text.size(); ++i)
        header = text[i] == '!' && (text[i - 1] == '\n' || text[i - 1] == '\r');
    if (!header) return std::string(kNotQifFile);
    // Section names are the file's own text: only short printable ones are
    // named, and only a few, so a binary file gives a message, not a screen of bytes.
    std::string sections;
    size_t named = 0;
    bool more = false;
    bool unread = false;
    for (const auto& section : parsed.unread_sections) {
        unread = unread || !section.empty();
        if (!is_nameable_section(section)) continue;
        if (named == kNamedSections) {
            more = true;
            break;
        }
        if (named++ > 0) sections += ", ";
        sections += section;
    }
    if (named == 0) return std::string(unread ? kNotQifFile : kNoRecords);
    if (more) sections += ", …";
    return "The QIF file holds no records of a type this import reads, only: " + sections + ".";
}

}  // namespace brackwin::fast_import
