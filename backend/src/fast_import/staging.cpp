// The data file is read three ways: all accounts once, all rules once, and one
// candidate query per existing account that has rows, limited to that
// account's dates widened by the possible-duplicate window. The statements are prepared here
// rather than taken from the connection's cache, which belongs to page SQL.
#include "fast_import/staging.hpp"

#include <sqlite3.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <cmath>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "base/unicode_case.hpp"
#include "db/statement.hpp"
#include "fast_import/account_match.hpp"
#include "fast_import/classify.hpp"
#include "fast_import/fast_hash.hpp"
#include "fast_import/fingerprints.hpp"

namespace brackwin::fast_import {

namespace {

constexpr std::string_view kRulesQuery =
    "WITH RECURSIVE p(id, path) AS (SELECT id, name FROM categories WHERE parent_id IS NULL\n"
    "UNION ALL SELECT c.id, p.path || ':' || c.name FROM categories c JOIN p ON c.parent_id = p.id)\n"
    "SELECT r.match, r.pattern, r.rename, p.path, r.tags FROM rules r LEFT JOIN p ON p.id = r.category_id ORDER BY "
    "r.sort, r.id";

// Candidates of one account: its rows from kPossibleDuplicateDays before the
// file's first date of the account to as many after its last.
const std::string& candidate_query() {
    static const std::string query = [] {
        const std::string days = std::to_string(kPossibleDuplicateDays);
        return "SELECT t.id, t.date, t.amount, t.import_fp, p.name FROM transactions t LEFT JOIN payees p ON p.id = "
               "t.payee_id\nWHERE t.account_id = ?1 AND t.date BETWEEN date(?2, '-" +
               days + " days') AND date(?3, '+" + days + " days') AND t.inv_id IS NULL ORDER BY t.id";
    }();
    return query;
}

// White space as the page's JavaScript reads it (\s and trim): Unicode
// White_Space and the byte order mark U+FEFF.
size_t space_length_at(std::string_view s) {
    if (s.substr(0, 3) == "\xEF\xBB\xBF") return 3;
    return text::whitespace_length_at(s);
}

std::string_view trim_spaces(std::string_view s) {
    for (;;) {
        if (size_t n = space_length_at(s)) {
            s.remove_prefix(n);
        } else if (s.ends_with("\xEF\xBB\xBF")) {
            s.remove_suffix(3);
        } else if (size_t m = text::whitespace_length_before_end(s)) {
            s.remove_suffix(m);
        } else {
            return s;
        }
    }
}

std::vector<RowText> split_tags(std::string_view text) {
    std::vector<RowText> tags;
    size_t from = 0;
    for (;;) {
        size_t comma = text.find(',', from);
        std::string_view piece = trim_spaces(text.substr(from, comma == std::string_view::npos ? comma : comma - from));
        if (!piece.empty()) tags.emplace_back(piece);
        if (comma == std::string_view::npos) return tags;
        from = comma + 1;
    }
}

Result<ImportRule> read_rule_row(sqlite3_stmt* stmt) {
    TRY_SET(match, db::column_text_checked(stmt, 0));
    TRY_SET(pattern, db::column_text_checked(stmt, 1));
    TRY_SET(rename, db::column_opt_text_checked(stmt, 2));
    TRY_SET(path, db::column_opt_text_checked(stmt, 3));
    TRY_SET(tags, db::column_opt_text_checked(stmt, 4));
    ImportRule rule;
    rule.match = std::string(match);
    rule.pattern = normalize_match_text(pattern);
    // A staged row's texts are never empty; an empty rename renames nothing.
    if (rename && !rename->empty()) rule.rename = *rename;
    if (path && !path->empty()) rule.category = *path;
    if (tags) rule.tags = split_tags(*tags);
    return rule;
}

// The columns stay SQLite's until the next step; the store copies what it keeps.
struct CandidateRow {
    int64_t id;
    std::string_view date;
    int64_t amount;
    std::optional<std::string_view> import_fp;
    std::optional<std::string_view> payee;
};

Result<CandidateRow> read_candidate_row(sqlite3_stmt* stmt) {
    TRY_SET(id, db::column_int_checked(stmt, 0));
    TRY_SET(date, db::column_text_checked(stmt, 1));
    TRY_SET(amount, db::column_int_checked(stmt, 2));
    TRY_SET(fp, db::column_opt_text_checked(stmt, 3));
    TRY_SET(payee, db::column_opt_text_checked(stmt, 4));
    return CandidateRow{id, date, amount, fp, payee};
}

Result<std::vector<ImportRule>> read_rules(db::Connection& conn) {
    std::vector<ImportRule> rules;
    TRY_SET(tables, db::query_i64(conn.raw(), "SELECT COUNT(*) FROM sqlite_master WHERE name='rules'"));
    if (tables == 0) return rules;
    TRY_SET(stmt, db::prepare(conn.raw(), kRulesQuery));
    TRY(db::each_row(stmt.get(), [&](sqlite3_stmt* s) -> Status {
        TRY_SET(rule, read_rule_row(s));
        rules.push_back(std::move(rule));
        return {};
    }));
    return rules;
}

// Step 7: the first matching rule, if any, changes the row. Payees repeat
// across a file, so the matching rule is found once per distinct payee text.
uint64_t apply_rules(std::span<StagedRow> rows, const std::vector<ImportRule>& rules, std::vector<char>& hit) {
    constexpr size_t kNoRule = SIZE_MAX;
    uint64_t applied = 0;
    if (rules.empty()) return 0;
    TextMap<size_t> first_rule;
    for (size_t i = 0; i < rows.size(); ++i) {
        StagedRow& row = rows[i];
        if (!row.payee) continue;
        auto found = first_rule.find(std::string_view(*row.payee));
        if (found == first_rule.end()) {
            std::string p = normalize_match_text(*row.payee);
            size_t r = 0;
            while (r < rules.size() && !rule_matches(rules[r], p)) ++r;
            found = first_rule.emplace(*row.payee, r < rules.size() ? r : kNoRule).first;
        }
        if (found->second == kNoRule) continue;
        const ImportRule& rule = rules[found->second];
        hit[i] = 1;
        if (rule.rename) row.payee = rule.rename;
        if (rule.category && !row.category && !row.transfer && row.splits.empty()) row.category = rule.category;
        for (const auto& tag : rule.tags) {
            bool present = false;
            for (const auto& t : row.tags) present = present || t == tag;
            if (!present) row.tags.push_back(tag);
        }
        ++applied;
    }
    return applied;
}

struct DateRange {
    const RowDate* min = nullptr;
    const RowDate* max = nullptr;
};

Result<CandidateStore> read_candidates(db::Connection& conn, const std::vector<StageAccount>& accounts,
                                      std::span<const StagedRow> rows) {
    CandidateStore out(accounts.size());
    bool any_existing = false;
    for (const auto& account : accounts) any_existing = any_existing || account.existing_id;
    if (!any_existing) return out;
    std::vector<DateRange> ranges(accounts.size());
    for (const auto& row : rows) {
        if (row.account >= ranges.size()) continue;
        DateRange& r = ranges[row.account];
        if (!r.min || row.date < *r.min) r.min = &row.date;
        if (!r.max || row.date > *r.max) r.max = &row.date;
    }
    db::Statement stmt;
    for (const auto& account : accounts) {
        const DateRange& r = ranges[account.idx];
        if (!account.existing_id || !r.min) continue;
        if (!stmt) {
            TRY_SET(prepared, db::prepare(conn.raw(), candidate_query()));
            stmt = std::move(prepared);
        }
        sqlite3_bind_int64(stmt.get(), 1, *account.existing_id);
        db::bind_text(stmt.get(), 2, *r.min);
        db::bind_text(stmt.get(), 3, *r.max);
        TRY(db::each_row(stmt.get(), [&](sqlite3_stmt* s) -> Status {
            TRY_SET(cand, read_candidate_row(s));
            out.add(account.idx, cand.id, cand.date, cand.amount, cand.import_fp, cand.payee);
            return {};
        }));
    }
    return out;
}

// The fingerprint phases free tens of megabytes of arrays just before the
// candidates and their indexes are built. The allocator keeps freed blocks of
// that size for reuse (its mmap threshold follows the largest block freed), so
// without this they stay resident beside the candidates and set the peak.
void release_free_memory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace

std::string normalize_match_text(std::string_view input) {
    std::string lower = text::lower_case(input);
    std::string_view rest = lower;
    std::string out;
    out.reserve(lower.size());
    while (!rest.empty()) {
        if (size_t w = space_length_at(rest)) {
            rest.remove_prefix(w);
            continue;
        }
        size_t end = 0;
        while (end < rest.size() && space_length_at(rest.substr(end)) == 0) ++end;
        if (!out.empty()) out += ' ';
        out += rest.substr(0, end);
        rest.remove_prefix(end);
    }
    return out;
}

bool rule_matches(const ImportRule& rule, std::string_view p) {
    if (rule.match == "equals") return p == rule.pattern;
    if (rule.match == "starts") return p.starts_with(rule.pattern);
    return p.find(rule.pattern) != std::string_view::npos;
}

Result<StagedImport> stage_import(db::Connection& conn, ParsedQif parsed, const ProgressSink& progress,
                                  double parse_ms, unsigned parallelism) {
    auto report = [&](std::string_view stage, double fraction) {
        if (progress) progress(stage, fraction);
    };
    const auto start = Clock::now();
    report("stage", 0);
    StagedImport out;
    ImportStageSummary& summary = out.summary;
    summary.warnings = std::move(parsed.warnings);
    summary.warning_count = std::max<uint64_t>(parsed.warning_count, summary.warnings.size());
    summary.date_order = std::string(date_order_text(parsed.date_order));
    summary.unsupported = parsed.unsupported;
    summary.investment_records = parsed.investment_records;
    summary.parse_ms = parse_ms;

    TRY_SET(existing, read_existing_accounts(conn));
    out.accounts = stage_accounts(parsed.accounts, existing);

    auto rules_start = Clock::now();
    TRY_SET(rules, read_rules(conn));
    summary.parts.emplace_back("accounts_rules", ms_since(rules_start));

    out.rows = std::move(parsed.rows);
    out.categories = std::move(parsed.categories);
    // Where the rows could not place an account, the summary says why beside the reader's warnings.
    const size_t read_warnings = summary.warnings.size();
    TRY(match_staged_accounts(conn, parsed.accounts, out.rows, existing, out.accounts, summary.warnings));
    summary.warning_count += summary.warnings.size() - read_warnings;
    std::vector<std::string> names;
    std::vector<std::string> fp_names;
    names.reserve(out.accounts.size());
    fp_names.reserve(out.accounts.size());
    for (const auto& account : out.accounts) {
        names.push_back(account.name);
        const auto same = [&](const ExistingAccount& x) { return account.existing_id && x.id == *account.existing_id; };
        const auto found = std::ranges::find_if(existing, same);
        fp_names.push_back(found == existing.end() ? account.name : found->import_name);
    }
    FingerprintTimings fp = assign_import_fingerprints(out.rows, fp_names, parallelism);
    summary.parts.emplace_back("fp_keys_parallel", fp.keys_ms);
    summary.parts.emplace_back("fingerprints", fp.fingerprints_ms);
    summary.parts.emplace_back("rows", fp.rows_ms);

    release_free_memory();

    auto classify_start = Clock::now();
    std::vector<char> rule_hit(out.rows.size(), 0);
    summary.rules_applied = apply_rules(out.rows, rules, rule_hit);

    auto dedupe_start = Clock::now();
    TRY_SET(candidates, read_candidates(conn, out.accounts, out.rows));
    summary.dedupe_ms = ms_since(dedupe_start);

    std::vector<std::string> lower_names;
    lower_names.reserve(names.size());
    for (const auto& name : names) lower_names.push_back(text::lower_case(name));
    StatusCounts counts = classify_staged_rows(
        out.rows, ClassifyInput{out.accounts, lower_names, rule_hit, progress, parallelism},
        std::move(candidates), summary.dedupe_ms);
    summary.parts.emplace_back("classify", ms_since(classify_start));

    summary.total = out.rows.size();
    summary.new_ = counts.new_;
    summary.duplicate = counts.duplicate;
    summary.possible = counts.possible;
    summary.counterpart = counts.counterpart;
    summary.accounts = clone_stage_accounts(out.accounts);
    summary.stage_ms = ms_since(start) - summary.dedupe_ms;
    report("staged", 1.0);
    return out;
}

std::vector<StageAccount> clone_stage_accounts(const std::vector<StageAccount>& accounts) { return accounts; }

ImportStageSummary clone_stage_summary(const ImportStageSummary& summary) { return summary; }

nlohmann::ordered_json stage_summary_json(const ImportStageSummary& s) {
    auto number = [](double v) -> nlohmann::ordered_json {
        if (!std::isfinite(v)) return nullptr;
        return v;
    };
    nlohmann::ordered_json accounts = nlohmann::ordered_json::array();
    for (const auto& a : s.accounts) {
        nlohmann::ordered_json j;
        j["idx"] = a.idx;
        j["name"] = a.name;
        j["existing_id"] = a.existing_id ? nlohmann::ordered_json(*a.existing_id) : nlohmann::ordered_json(nullptr);
        j["ty"] = a.ty;
        j["rows"] = a.rows;
        accounts.push_back(std::move(j));
    }
    nlohmann::ordered_json parts = nlohmann::ordered_json::array();
    for (const auto& [label, ms] : s.parts) parts.push_back(nlohmann::ordered_json::array({label, number(ms)}));
    nlohmann::ordered_json j;
    j["total"] = s.total;
    j["new"] = s.new_;
    j["duplicate"] = s.duplicate;
    j["possible"] = s.possible;
    j["counterpart"] = s.counterpart;
    j["accounts"] = std::move(accounts);
    j["warnings"] = s.warnings;
    j["unsupported"] = s.unsupported;
    j["rules_applied"] = s.rules_applied;
    j["parse_ms"] = number(s.parse_ms);
    j["stage_ms"] = number(s.stage_ms);
    j["dedupe_ms"] = number(s.dedupe_ms);
    j["parts"] = std::move(parts);
    j["date_order"] = s.date_order;
    j["warning_count"] = s.warning_count;
    j["investment_records"] = s.investment_records;
    return j;
}

}  // namespace brackwin::fast_import
