// Chunks start just after a line of "^" alone, where the record parser holds
// no pending record, so a chunk needs only the section in force at its start
// (from a scan of the header lines) and the merge carries the current account
// from one chunk to the next. Rows are built once, inside the workers.
#include "fast_import/qif_reader.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "base/fatal.hpp"
#include "base/text.hpp"
#include "base/unicode_case.hpp"
#include "fast_import/chunk_gather.hpp"
#include "fast_import/workers.hpp"

namespace brackwin::fast_import {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct HeaderMark {
    size_t offset;
    std::string section;  // the section in force after this header line
};

std::string_view trim_end(std::string_view s) {
    while (size_t n = text::whitespace_length_before_end(s)) s.remove_suffix(n);
    return s;
}

// Header lines start with "!" at the start of the text or after a line feed.
// "!" is rare elsewhere, so searching for it beats walking every line.
std::vector<HeaderMark> scan_headers(std::string_view text) {
    std::vector<HeaderMark> marks;
    std::string section;
    const char* base = text.data();
    size_t from = 0;
    while (from < text.size()) {
        auto* bang = static_cast<const char*>(std::memchr(base + from, '!', text.size() - from));
        if (!bang) break;
        size_t at = static_cast<size_t>(bang - base);
        from = at + 1;
        if (at != 0 && text[at - 1] != '\n') continue;
        size_t lf = text.find('\n', at);
        std::string_view line = text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
        section = next_qif_section(section, trim_end(line));
        marks.push_back(HeaderMark{at, section});
    }
    return marks;
}

// The offset just after the first line of "^" alone whose preceding line feed
// is at or after `from`, or nothing.
std::optional<size_t> next_caret_line_end(std::string_view text, size_t from) {
    const char* base = text.data();
    size_t i = from;
    while (i < text.size()) {
        auto* lf = static_cast<const char*>(std::memchr(base + i, '\n', text.size() - i));
        if (!lf) return std::nullopt;
        size_t j = static_cast<size_t>(lf - base);
        if (j + 1 < text.size() && text[j + 1] == '^') {
            size_t k = j + 2;
            if (k < text.size() && text[k] == '\r') ++k;
            if (k < text.size() && text[k] == '\n') return k + 1;
            i = j + 2;  // "^" followed by anything else: go on after it
        } else {
            i = j + 1;
        }
    }
    return std::nullopt;
}

struct ChunkJob {
    std::string_view text;
    std::string start_section;
    DateOrder order;
};

ParsedRecords parse_chunk_worker(const ChunkJob& job) {
    return parse_qif_records(job.text, job.start_section, job.order);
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

ParsedQif merge_parsed_chunks(std::vector<ParsedRecords> outputs) {
    ParsedQif out;
    std::unordered_map<std::string, uint32_t> by_lower_name;
    std::optional<uint32_t> current;
    auto open_unnamed = [&] {
        out.accounts.push_back(QifAccount{});
        current = static_cast<uint32_t>(out.accounts.size() - 1);
    };
    std::vector<std::vector<StagedRow>> row_lists;
    row_lists.reserve(outputs.size());
    for (auto& chunk : outputs) {
        size_t cursor = 0;
        for (auto& item : chunk.items) {
            if (auto* start = std::get_if<SectionStart>(&item)) {
                if (!current) open_unnamed();
                auto& account = out.accounts[*current];
                if (!account.ty) account.ty = qif_account_type(start->section);
            } else if (auto* acc = std::get_if<AccountItem>(&item)) {
                std::string key = text::lower_case(acc->name);
                auto found = by_lower_name.find(key);
                uint32_t index;
                if (found != by_lower_name.end()) {
                    index = found->second;
                } else {
                    index = static_cast<uint32_t>(out.accounts.size());
                    out.accounts.push_back(QifAccount{std::move(acc->name), std::nullopt, 0});
                    by_lower_name.emplace(std::move(key), index);
                }
                if (acc->ty) out.accounts[index].ty = acc->ty;
                current = index;
            } else if (std::holds_alternative<RowMarker>(item)) {
                if (!current) open_unnamed();
                if (cursor >= chunk.rows.size()) fatal("QIF merge: more row markers than rows");
                out.accounts[*current].rows += 1;
                chunk.rows[cursor++].account = *current;
            } else if (auto* cat = std::get_if<CategoryItem>(&item)) {
                out.categories.push_back(QifCategory{std::move(cat->name), cat->income});
            } else if (auto* warning = std::get_if<WarningItem>(&item)) {
                out.warnings.push_back(std::move(warning->text));
            } else {
                out.unsupported += 1;
            }
        }
        if (cursor != chunk.rows.size()) fatal("QIF merge: fewer row markers than rows");
        std::vector<QifItem>().swap(chunk.items);
        row_lists.push_back(std::move(chunk.rows));
    }
    out.rows = gather_chunks_parallel(std::move(row_lists));

    // An account that only a type header opened and that got no rows is noise.
    std::vector<uint32_t> new_index(out.accounts.size());
    std::vector<QifAccount> kept;
    kept.reserve(out.accounts.size());
    for (size_t i = 0; i < out.accounts.size(); ++i) {
        new_index[i] = static_cast<uint32_t>(kept.size());
        if (!out.accounts[i].name && out.accounts[i].rows == 0) continue;
        kept.push_back(std::move(out.accounts[i]));
    }
    if (kept.size() != out.accounts.size())
        for (auto& row : out.rows) row.account = new_index[row.account];
    out.accounts = std::move(kept);
    return out;
}

ParsedQif parse_qif_text(std::string_view text, DateOrder order) {
    return parse_qif_text(text, order, available_parallelism());
}

ParsedQif parse_qif_text(std::string_view text, DateOrder order, unsigned parallelism) {
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    unsigned workers = qif_parse_workers(text.size(), parallelism);
    if (workers == 0) {
        std::vector<ParsedRecords> outputs;
        outputs.push_back(parse_qif_records(text, "", order));
        return merge_parsed_chunks(std::move(outputs));
    }
    return parse_qif_chunks(text, order, workers);
}

ParsedQif parse_qif_chunks(std::string_view text, DateOrder order, unsigned workers) {
    std::vector<size_t> cuts = qif_chunk_cuts(text, workers);
    std::vector<HeaderMark> marks = scan_headers(text);
    std::vector<ChunkJob> jobs;
    jobs.reserve(cuts.size() - 1);
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
        size_t a = cuts[c], b = cuts[c + 1];
        // The last header strictly before the chunk; one at `a` is the chunk's own.
        auto after = std::lower_bound(marks.begin(), marks.end(), a,
                                      [](const HeaderMark& m, size_t offset) { return m.offset < offset; });
        std::string section = after == marks.begin() ? std::string() : std::prev(after)->section;
        jobs.push_back(ChunkJob{text.substr(a, b - a), std::move(section), order});
    }
    std::vector<ParsedRecords> outputs =
        run_scoped_workers(jobs.size(), [&](size_t i) { return parse_chunk_worker(jobs[i]); });
    return merge_parsed_chunks(std::move(outputs));
}

}  // namespace brackwin::fast_import
