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

// `import_name`: the name the account's imported rows were fingerprinted under, which a rename keeps (else its
// name): the fingerprints of a renamed account's next download are made under it, as the page makes them.
struct AccountNameRow {
    int64_t id;
    std::string name;
    bool investment = false;
    std::string import_name;
};

Result<AccountNameRow> read_account_name_row(sqlite3_stmt* stmt) {
    TRY_SET(id, db::column_int_checked(stmt, 0));
    TRY_SET(name, db::column_text_checked(stmt, 1));
    TRY_SET(type, db::column_text_checked(stmt, 2));
    TRY_SET(import_name, db::column_text_checked(stmt, 3));
    return AccountNameRow{id, std::string(name), type == "investment", std::string(import_name)};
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

struct StoredRow {
    std::string fp;  // empty for a row no import made
    std::string date;
    int64_t amount;
    std::string folded_payee;
    bool has_payee;
    std::string folded_memo;
};

Result<StoredRow> read_stored_row(sqlite3_stmt* stmt) {
    TRY_SET(fp, db::column_opt_text_checked(stmt, 0));
    TRY_SET(date, db::column_text_checked(stmt, 1));
    TRY_SET(amount, db::column_int_checked(stmt, 2));
    TRY_SET(payee, db::column_opt_text_checked(stmt, 3));
    TRY_SET(memo, db::column_opt_text_checked(stmt, 4));
    StoredRow row{fp ? std::string(*fp) : std::string(), std::string(date), amount, {}, payee && !payee->empty(), {}};
    if (payee) fold_key_text(row.folded_payee, *payee);
    if (memo) fold_key_text(row.folded_memo, *memo);
    return row;
}

Result<std::vector<AccountNameRow>> read_accounts(db::Connection& conn) {
    TRY_SET(stmt, db::prepare(conn.raw(), "SELECT id, name, type, COALESCE(import_name, name) FROM accounts"));
    std::vector<AccountNameRow> out;
    TRY(db::each_row(stmt.get(), [&](sqlite3_stmt* s) -> Status {
        TRY_SET(row, read_account_name_row(s));
        out.push_back(std::move(row));
        return {};
    }));
    return out;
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

std::vector<StageAccount> stage_accounts(const std::vector<QifAccount>& file_accounts,
                                         const std::vector<AccountNameRow>& existing) {
    // Inserted last to first, so of names that differ only in letter case the
    // first returned stays.
    TextMap<const AccountNameRow*> by_lower;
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

// How many rows from each end of a statement naming no account are looked for
// in the books: an overlap with the last download is at one end.
constexpr size_t kEdgeRows = 500;

// Of one end of a statement, how many rows an account holds, how many of
// them by more than a date and an amount (the same payee, or a fingerprint of
// a row whose payee or memo says what it was), and how many an earlier
// download of the account would hold: those within the days its imported rows
// there span (all its rows there, when none was imported), less the rows it
// does not hold on the first and last of those days, where rows posted after
// that download fall.
struct HeldRows {
    size_t found = 0;
    size_t named = 0;
    size_t within = 0;
    size_t covered = 0;
};

Result<HeldRows> held_rows(sqlite3_stmt* stmt, const AccountNameRow& account, std::span<const StagedRow> rows,
                           const std::vector<size_t>& end) {
    const std::string lower = text::lower_case(account.import_name);
    TextMap<size_t> by_fp;
    TextMap<uint32_t> seen;
    std::string_view first = rows[end.front()].date;
    std::string_view last = first;
    for (size_t i : end) {
        std::string key;
        fingerprint_key_text(key, lower, rows[i]);
        by_fp.emplace(row_fingerprint(lower, rows[i], seen[key]++), i);
        first = std::min(first, rows[i].date.view());
        last = std::max(last, rows[i].date.view());
    }
    sqlite3_reset(stmt);
    sqlite3_bind_int64(stmt, 1, account.id);
    db::bind_text(stmt, 2, first);
    db::bind_text(stmt, 3, last);
    std::vector<StoredRow> stored;
    TRY(db::each_row(stmt, [&](sqlite3_stmt* s) -> Status {
        TRY_SET(row, read_stored_row(s));
        stored.push_back(std::move(row));
        return {};
    }));
    HeldRows held;
    if (stored.empty()) return held;
    const bool any_imported = std::ranges::any_of(stored, [](const StoredRow& r) { return !r.fp.empty(); });
    std::string_view from;
    std::string_view to;
    for (const auto& r : stored) {
        if (any_imported && r.fp.empty()) continue;
        if (from.empty() || r.date < from) from = r.date;
        if (to.empty() || r.date > to) to = r.date;
    }
    std::vector<char> used(stored.size(), 0);
    std::vector<char> found(rows.size(), 0);
    // A 32-bit fingerprint is the row only where the date or the amount agrees too.
    for (size_t k = 0; k < stored.size(); ++k) {
        auto twin = stored[k].fp.empty() ? by_fp.end() : by_fp.find(stored[k].fp);
        if (twin == by_fp.end() || found[twin->second]) continue;
        const StagedRow& row = rows[twin->second];
        if (row.date.view() != stored[k].date && row.amount != stored[k].amount) continue;
        used[k] = found[twin->second] = 1;
    }
    const auto day_key = [](std::string_view date, int64_t amount) { return std::string(date) + '|' + std::to_string(amount); };
    std::unordered_map<std::string, std::vector<size_t>> by_day;
    for (size_t k = 0; k < stored.size(); ++k)
        if (!used[k]) by_day[day_key(stored[k].date, stored[k].amount)].push_back(k);
    std::string folded;
    std::string folded_memo;
    for (size_t i : end) {
        const StagedRow& row = rows[i];
        const std::string_view date = row.date.view();
        const bool within = date >= from && date <= to;
        if (within) ++held.within;
        if (within && date != from && date != to) ++held.covered;
        const bool on_edge = within && (date == from || date == to);
        folded.clear();
        if (row.payee) fold_key_text(folded, *row.payee);
        folded_memo.clear();
        if (row.memo) fold_key_text(folded_memo, *row.memo);
        if (found[i]) {
            ++held.found;
            if (on_edge) ++held.covered;
            // Found by fingerprint: named when its payee or memo says what it was, beyond its date and amount.
            if (!folded.empty() || !folded_memo.empty()) ++held.named;
            continue;
        }
        // By date, amount and payee, as the row is marked duplicate when the account was renamed since; then
        // a bank that writes only a memo is found by it.
        auto same_day = by_day.find(day_key(row.date.view(), row.amount));
        if (same_day == by_day.end()) continue;
        for (size_t k : same_day->second) {
            const StoredRow& s = stored[k];
            if (used[k] || (s.has_payee && row.payee && s.folded_payee != folded)) continue;
            used[k] = 1;
            ++held.found;
            if (on_edge) ++held.covered;
            if ((!folded.empty() && s.folded_payee == folded) || (!folded_memo.empty() && s.folded_memo == folded_memo))
                ++held.named;
            break;
        }
    }
    return held;
}

// The existing account already holding rows of the file's account `idx`, a
// statement that names no account: the one an earlier download of it went to,
// found by the rows that would be marked duplicate there (by the fingerprints
// its overlap carries under that account's name, whatever the user has since
// edited in them, or by date, amount and payee, as after a rename). An
// account holding only some of the file's rows among days it holds others of
// (a fee of the same amount at another bank) is not the file's, nor one
// holding a row or two found by date and amount alone (a bank that writes no
// payee; a cash withdrawal of the same day and amount from another account):
// one named row, or more than two rows, tell an account. Of several, the one
// holding the most; none when none holds them. Equal rows are counted from
// each end of the statement, as they fall on one day. `by_name`: the account
// the statement's name (its file's) found, which is refused when it holds
// other rows on the statement's days and none of its own but by chance.
struct Holding {
    const AccountNameRow* holder = nullptr;
    bool name_refused = false;
};

Result<Holding> account_holding_rows(db::Connection& conn, uint32_t idx, std::span<const StagedRow> rows,
                                     const std::vector<AccountNameRow>& existing, std::optional<int64_t> by_name) {
    Holding holding;
    std::vector<size_t> mine;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].account == idx) mine.push_back(i);
    if (mine.empty()) return holding;
    std::vector<std::vector<size_t>> ends;
    if (mine.size() <= 2 * kEdgeRows) ends.push_back(mine);
    else {
        ends.emplace_back(mine.begin(), mine.begin() + kEdgeRows);
        ends.emplace_back(mine.end() - kEdgeRows, mine.end());
    }
    const std::string days = std::to_string(kPossibleDuplicateDays);
    TRY_SET(stmt, db::prepare(conn.raw(),
                              "SELECT t.import_fp, t.date, t.amount, p.name, t.memo FROM transactions t LEFT JOIN payees p ON "
                              "p.id = t.payee_id WHERE t.account_id = ?1 AND t.inv_id IS NULL AND t.date BETWEEN date(?2, '-" +
                                  days + " days') AND date(?3, '+" + days + " days')"));
    size_t best_found = 0;
    for (const auto& account : existing) {
        if (account.investment) continue;
        HeldRows held;
        for (const auto& end : ends) {
            TRY_SET(part, held_rows(stmt.get(), account, rows, end));
            held.found += part.found;
            held.named += part.named;
            held.within += part.within;
            held.covered += part.covered;
        }
        const bool holds = 2 * held.found > held.covered && (held.named > 0 || held.found > 2);
        if (by_name && account.id == *by_name) holding.name_refused = held.within > 0 && held.named == 0 && !holds;
        if (holds && held.found > best_found) {
            holding.holder = &account;
            best_found = held.found;
        }
    }
    return holding;
}

// The name of an account the commit will create in place of the one of its
// name: the name numbered, free among the books' accounts and the file's.
std::string free_account_name(const std::string& wanted, const std::vector<AccountNameRow>& existing,
                              const std::vector<StageAccount>& staged) {
    const auto taken = [&](const std::string& name) {
        const std::string lower = text::lower_case(name);
        const auto same = [&](const auto& x) { return text::lower_case(x.name) == lower; };
        return std::ranges::any_of(existing, same) || std::ranges::any_of(staged, same);
    };
    std::string name = wanted;
    for (int n = 2; taken(name); ++n) name = wanted + " " + std::to_string(n);
    return name;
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

    TRY_SET(existing, read_accounts(conn));
    out.accounts = stage_accounts(parsed.accounts, existing);

    auto rules_start = Clock::now();
    TRY_SET(rules, read_rules(conn));
    summary.parts.emplace_back("accounts_rules", ms_since(rules_start));

    out.rows = std::move(parsed.rows);
    out.categories = std::move(parsed.categories);
    // A statement that names no account goes where an earlier download of it went, whatever the file is called now;
    // the account its file's name finds takes it unless it holds other rows on its days and none of its own. One the
    // file names that no account is called any more (renamed by the user) is found by its rows alike.
    // An account the file names goes to the account of its name, unless the user has since given that name to another
    // account (renamed the checking account, then the savings account "Checking"): that one holds others of the file's
    // days and none of its rows, while the account the last download went to holds them.
    for (auto& account : out.accounts) {
        const QifAccount& in_file = parsed.accounts[account.idx];
        if (in_file.name && !in_file.named_after_file && account.existing_id) {
            // Its own rows are looked at first, so a file naming many accounts is not matched against every account.
            const auto it = std::ranges::find_if(existing, [&](const AccountNameRow& x) { return x.id == *account.existing_id; });
            if (it == existing.end()) continue;
            TRY_SET(own, account_holding_rows(conn, account.idx, out.rows, {*it}, account.existing_id));
            if (!own.name_refused) continue;
            TRY_SET(elsewhere, account_holding_rows(conn, account.idx, out.rows, existing, std::nullopt));
            if (elsewhere.holder && elsewhere.holder->id != *account.existing_id) {
                account.name = elsewhere.holder->name;
                account.existing_id = elsewhere.holder->id;
            }
            continue;
        }
        TRY_SET(holding, account_holding_rows(conn, account.idx, out.rows, existing, account.existing_id));
        if (holding.holder) {
            account.name = holding.holder->name;
            account.existing_id = holding.holder->id;
        } else if (holding.name_refused) {
            account.existing_id.reset();
            account.name = free_account_name(account.name, existing, out.accounts);
        }
    }
    std::vector<std::string> names;
    std::vector<std::string> fp_names;
    names.reserve(out.accounts.size());
    fp_names.reserve(out.accounts.size());
    for (const auto& account : out.accounts) {
        names.push_back(account.name);
        const auto same = [&](const AccountNameRow& x) { return account.existing_id && x.id == *account.existing_id; };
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
