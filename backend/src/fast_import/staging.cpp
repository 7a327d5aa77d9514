// The data file is read three ways: all accounts once, all rules once, and one
// candidate query per existing account that has rows, limited to that
// account's dates plus and minus three days. The statements are prepared here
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

#include "base/text.hpp"
#include "base/unicode_case.hpp"
#include "db/statements.hpp"
#include "fast_import/classify.hpp"
#include "fast_import/fast_hash.hpp"
#include "fast_import/fingerprints.hpp"

namespace brackwin::fast_import {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    auto elapsed = Clock::now() - start;
    if (elapsed.count() < 0) return 0;
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

constexpr std::string_view kRulesQuery =
    "WITH RECURSIVE p(id, path) AS (SELECT id, name FROM categories WHERE parent_id IS NULL\n"
    "UNION ALL SELECT c.id, p.path || ':' || c.name FROM categories c JOIN p ON c.parent_id = p.id)\n"
    "SELECT r.match, r.pattern, r.rename, p.path, r.tags FROM rules r LEFT JOIN p ON p.id = r.category_id ORDER BY "
    "r.sort, r.id";

constexpr std::string_view kCandidateQuery =
    "SELECT t.id, t.date, t.amount, t.import_fp, p.name FROM transactions t LEFT JOIN payees p ON p.id = t.payee_id\n"
    "WHERE t.account_id = ?1 AND t.date BETWEEN date(?2, '-3 days') AND date(?3, '+3 days') AND t.inv_id IS NULL "
    "ORDER BY t.id";

struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

Result<Stmt> prepare(db::Connection& conn, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(conn.raw(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
        return error(sqlite3_errmsg(conn.raw()));
    return Stmt(raw);
}

// Steps every row of `stmt` through `read`, which may fail the whole query.
template <typename Read>
Status each_row(db::Connection& conn, sqlite3_stmt* stmt, Read&& read) {
    for (;;) {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) return {};
        if (rc != SQLITE_ROW) return error(sqlite3_errmsg(conn.raw()));
        TRY_STATUS(read(stmt));
    }
}

std::string_view type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

Error wrong_type(sqlite3_stmt* stmt, int col) {
    const char* name = sqlite3_column_name(stmt, col);
    return error("Invalid column type " + std::string(type_name(sqlite3_column_type(stmt, col))) + " at index: " +
                 std::to_string(col) + ", name: " + (name ? name : ""));
}

Result<int64_t> column_int(sqlite3_stmt* stmt, int col) {
    sqlite3_value* v = db::column_value(stmt, col);
    if (sqlite3_value_type(v) != SQLITE_INTEGER) return wrong_type(stmt, col);
    return static_cast<int64_t>(sqlite3_value_int64(v));
}

std::string_view value_text(sqlite3_value* v) {
    auto p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v)));
}

Result<std::string> column_text(sqlite3_stmt* stmt, int col) {
    sqlite3_value* v = db::column_value(stmt, col);
    if (sqlite3_value_type(v) != SQLITE_TEXT) return wrong_type(stmt, col);
    return std::string(value_text(v));
}

Result<std::optional<std::string>> column_opt_text(sqlite3_stmt* stmt, int col) {
    if (sqlite3_value_type(db::column_value(stmt, col)) == SQLITE_NULL) return std::optional<std::string>();
    auto t = column_text(stmt, col);
    if (!t) return std::move(t).take_error();
    return std::optional<std::string>(std::move(t.value()));
}

struct AccountNameRow {
    int64_t id;
    std::string name;
};

Result<AccountNameRow> read_account_name_row(sqlite3_stmt* stmt) {
    auto id = column_int(stmt, 0);
    if (!id) return std::move(id).take_error();
    auto name = column_text(stmt, 1);
    if (!name) return std::move(name).take_error();
    return AccountNameRow{*id, std::move(name.value())};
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

std::vector<std::string> split_tags(std::string_view text) {
    std::vector<std::string> tags;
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
    auto match = column_text(stmt, 0);
    if (!match) return std::move(match).take_error();
    auto pattern = column_text(stmt, 1);
    if (!pattern) return std::move(pattern).take_error();
    auto rename = column_opt_text(stmt, 2);
    if (!rename) return std::move(rename).take_error();
    auto path = column_opt_text(stmt, 3);
    if (!path) return std::move(path).take_error();
    auto tags = column_opt_text(stmt, 4);
    if (!tags) return std::move(tags).take_error();
    ImportRule rule;
    rule.match = std::move(match.value());
    rule.pattern = normalize_match_text(*pattern);
    // A staged row's texts are never empty; an empty rename renames nothing.
    if (*rename && !(*rename)->empty()) rule.rename = std::move(*rename.value());
    if (*path && !(*path)->empty()) rule.category = std::move(*path.value());
    if (*tags) rule.tags = split_tags(**tags);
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

Result<std::string_view> column_text_view(sqlite3_stmt* stmt, int col) {
    sqlite3_value* v = db::column_value(stmt, col);
    if (sqlite3_value_type(v) != SQLITE_TEXT) return wrong_type(stmt, col);
    return value_text(v);
}

Result<std::optional<std::string_view>> column_opt_text_view(sqlite3_stmt* stmt, int col) {
    sqlite3_value* v = db::column_value(stmt, col);
    if (sqlite3_value_type(v) == SQLITE_NULL) return std::optional<std::string_view>();
    if (sqlite3_value_type(v) != SQLITE_TEXT) return wrong_type(stmt, col);
    return std::optional<std::string_view>(value_text(v));
}

Result<CandidateRow> read_candidate_row(sqlite3_stmt* stmt) {
    auto id = column_int(stmt, 0);
    if (!id) return std::move(id).take_error();
    auto date = column_text_view(stmt, 1);
    if (!date) return std::move(date).take_error();
    auto amount = column_int(stmt, 2);
    if (!amount) return std::move(amount).take_error();
    auto fp = column_opt_text_view(stmt, 3);
    if (!fp) return std::move(fp).take_error();
    auto payee = column_opt_text_view(stmt, 4);
    if (!payee) return std::move(payee).take_error();
    return CandidateRow{*id, *date, *amount, *fp, *payee};
}

Result<std::vector<AccountNameRow>> read_accounts(db::Connection& conn) {
    auto stmt = prepare(conn, "SELECT id, name FROM accounts");
    if (!stmt) return std::move(stmt).take_error();
    std::vector<AccountNameRow> out;
    TRY_STATUS(each_row(conn, stmt->get(), [&](sqlite3_stmt* s) -> Status {
        auto row = read_account_name_row(s);
        if (!row) return std::move(row).take_error();
        out.push_back(std::move(row.value()));
        return {};
    }));
    return out;
}

Result<std::vector<ImportRule>> read_rules(db::Connection& conn) {
    std::vector<ImportRule> rules;
    auto has = prepare(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name='rules'");
    if (!has) return std::move(has).take_error();
    int64_t tables = 0;
    TRY_STATUS(each_row(conn, has->get(), [&](sqlite3_stmt* s) -> Status {
        tables = sqlite3_column_int64(s, 0);
        return {};
    }));
    if (tables == 0) return rules;
    auto stmt = prepare(conn, kRulesQuery);
    if (!stmt) return std::move(stmt).take_error();
    TRY_STATUS(each_row(conn, stmt->get(), [&](sqlite3_stmt* s) -> Status {
        auto rule = read_rule_row(s);
        if (!rule) return std::move(rule).take_error();
        rules.push_back(std::move(rule.value()));
        return {};
    }));
    return rules;
}

std::vector<StageAccount> stage_accounts(const std::vector<QifAccount>& file_accounts,
                                         const std::vector<AccountNameRow>& existing) {
    // Inserted last to first, so of names that differ only in letter case the
    // first returned stays.
    std::unordered_map<std::string, const AccountNameRow*> by_lower;
    for (auto it = existing.rbegin(); it != existing.rend(); ++it) by_lower[text::lower_case(it->name)] = &*it;
    std::vector<StageAccount> out;
    out.reserve(file_accounts.size());
    for (size_t i = 0; i < file_accounts.size(); ++i) {
        const QifAccount& account = file_accounts[i];
        StageAccount staged;
        staged.name = account.name.value_or("Imported");
        auto found = by_lower.find(text::lower_case(staged.name));
        if (found != by_lower.end()) {
            staged.name = found->second->name;
            staged.existing_id = found->second->id;
        }
        staged.ty = account.ty ? std::string(account_type_text(*account.ty)) : "checking";
        staged.idx = static_cast<uint32_t>(i);
        staged.rows = account.rows;
        out.push_back(std::move(staged));
    }
    return out;
}

// Step 7: the first matching rule, if any, changes the row. Payees repeat
// across a file, so the matching rule is found once per distinct payee text.
uint64_t apply_rules(std::span<StagedRow> rows, const std::vector<ImportRule>& rules, std::vector<char>& hit) {
    constexpr size_t kNoRule = SIZE_MAX;
    uint64_t applied = 0;
    if (rules.empty()) return 0;
    std::unordered_map<std::string, size_t, FastTextHash, std::equal_to<>> first_rule;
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
        if (rule.rename) row.payee = *rule.rename;
        if (rule.category && !row.category && !row.transfer && row.splits.empty()) row.category = *rule.category;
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
    const std::string* min = nullptr;
    const std::string* max = nullptr;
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
    Stmt stmt;
    for (const auto& account : accounts) {
        const DateRange& r = ranges[account.idx];
        if (!account.existing_id || !r.min) continue;
        if (!stmt) {
            auto prepared = prepare(conn, kCandidateQuery);
            if (!prepared) return std::move(prepared).take_error();
            stmt = std::move(prepared.value());
        }
        sqlite3_reset(stmt.get());
        sqlite3_bind_int64(stmt.get(), 1, *account.existing_id);
        sqlite3_bind_text(stmt.get(), 2, r.min->data(), static_cast<int>(r.min->size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt.get(), 3, r.max->data(), static_cast<int>(r.max->size()), SQLITE_TRANSIENT);
        TRY_STATUS(each_row(conn, stmt.get(), [&](sqlite3_stmt* s) -> Status {
            auto cand = read_candidate_row(s);
            if (!cand) return std::move(cand).take_error();
            out.add(account.idx, cand->id, cand->date, cand->amount, cand->import_fp, cand->payee);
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
    summary.parse_ms = parse_ms;

    auto existing = read_accounts(conn);
    if (!existing) return std::move(existing).take_error();
    out.accounts = stage_accounts(parsed.accounts, *existing);

    auto rules_start = Clock::now();
    auto rules = read_rules(conn);
    if (!rules) return std::move(rules).take_error();
    summary.parts.emplace_back("accounts_rules", ms_since(rules_start));

    out.rows = std::move(parsed.rows);
    out.categories = std::move(parsed.categories);
    std::vector<std::string> names;
    names.reserve(out.accounts.size());
    for (const auto& account : out.accounts) names.push_back(account.name);
    FingerprintTimings fp = assign_import_fingerprints(out.rows, names, parallelism);
    summary.parts.emplace_back("fp_keys_parallel", fp.keys_ms);
    summary.parts.emplace_back("fingerprints", fp.fingerprints_ms);
    summary.parts.emplace_back("rows", fp.rows_ms);

    release_free_memory();

    auto classify_start = Clock::now();
    std::vector<char> rule_hit(out.rows.size(), 0);
    summary.rules_applied = apply_rules(out.rows, *rules, rule_hit);

    auto dedupe_start = Clock::now();
    auto candidates = read_candidates(conn, out.accounts, out.rows);
    if (!candidates) return std::move(candidates).take_error();
    summary.dedupe_ms = ms_since(dedupe_start);

    std::vector<std::string> lower_names;
    lower_names.reserve(names.size());
    for (const auto& name : names) lower_names.push_back(text::lower_case(name));
    StatusCounts counts = classify_staged_rows(
        out.rows, ClassifyInput{out.accounts, lower_names, rule_hit, progress, parallelism},
        std::move(candidates).value(), summary.dedupe_ms);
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
    return j;
}

}  // namespace brackwin::fast_import
