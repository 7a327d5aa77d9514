// The account match reads the data file through statements of its own: the
// rows of each existing account near each end of the file's statement, and
// the days its imported rows span around them.
#include "fast_import/account_match.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/text.hpp"
#include "base/unicode_case.hpp"
#include "db/statement.hpp"
#include "fast_import/candidate_store.hpp"
#include "fast_import/classify.hpp"
#include "fast_import/fast_hash.hpp"
#include "fast_import/fingerprints.hpp"

namespace brackwin::fast_import {

namespace {

// How many rows from each end of a statement are looked for in the books: an
// overlap with the last download is at one end.
constexpr size_t kEdgeRows = 500;

// How far around a statement's days the account's own days are looked for: a
// month, a statement's usual length.
constexpr int kSpanDays = 31;

Result<ExistingAccount> read_account_row(sqlite3_stmt* stmt) {
    TRY_SET(id, db::column_int_checked(stmt, 0));
    TRY_SET(name, db::column_text_checked(stmt, 1));
    TRY_SET(type, db::column_text_checked(stmt, 2));
    TRY_SET(import_name, db::column_text_checked(stmt, 3));
    return ExistingAccount{id, std::string(name), type == "investment", std::string(import_name)};
}

struct StoredRow {
    std::string fp;  // empty for a row no import made
    std::string date;
    int64_t amount;
    std::string folded_payee;
    std::string folded_memo;
};

Result<StoredRow> read_stored_row(sqlite3_stmt* stmt) {
    TRY_SET(fp, db::column_opt_text_checked(stmt, 0));
    TRY_SET(date, db::column_text_checked(stmt, 1));
    TRY_SET(amount, db::column_int_checked(stmt, 2));
    TRY_SET(payee, db::column_opt_text_checked(stmt, 3));
    TRY_SET(memo, db::column_opt_text_checked(stmt, 4));
    StoredRow row{fp ? std::string(*fp) : std::string(), std::string(date), amount, {}, {}};
    if (payee) fold_key_text(row.folded_payee, *payee);
    if (memo) fold_key_text(row.folded_memo, *memo);
    return row;
}

// What an account's rows say of a statement, on the days both cover: `found`,
// the statement's rows it holds (by fingerprint, or by date and amount where
// their texts agree or neither has one); `against`, the statement's rows it
// lacks strictly inside the days its imported rows span (rows posted after an
// earlier download fall on its last day), and its own rows on the statement's
// days that the statement lacks (an earlier download of the same account is
// part of the next on the days both cover; a sibling account has rows of its
// own there). A row of the same amount a few days from a row of the other
// side, under another text (the preview's "possible"), counts neither way.
struct Evidence {
    size_t found = 0;
    size_t against = 0;
    size_t own = 0;  // of `against`, the account's own rows on the statement's days that it lacks
};

bool holds(const Evidence& e) { return e.found > e.against; }
// The account's rows say the statement is another's. A file that names its
// account (its list of accounts) says whose it is, and the file's rows the
// account lacks may be rows the user deleted or never imported: the account's
// own rows on its days that the file lacks (another bank's account of the name
// has rows of its own there) must outweigh that name and the rows found. One
// row found is no evidence: where the account holds rows of its own there, the
// file's rows it lacks count against it too (another bank's account of the
// name holding one of its rows by chance, a cash withdrawal of the same day
// and amount).
bool says_otherwise(const Evidence& e, bool names_it) {
    if (names_it) return e.own > e.found + 1 || (e.found <= 1 && e.own > 0 && e.against > e.found + 1);
    return e.against > 0 && !holds(e);
}

struct Statements {
    db::Statement near;
    db::Statement span_imported;
    db::Statement span_all;
};

Result<Statements> prepare_statements(db::Connection& conn) {
    const std::string days = std::to_string(kPossibleDuplicateDays);
    const std::string span_days = std::to_string(kSpanDays);
    const std::string span = "SELECT MIN(date), MAX(date) FROM transactions WHERE account_id = ?1 AND inv_id IS NULL AND "
                             "date BETWEEN date(?2, '-" + span_days + " days') AND date(?3, '+" + span_days + " days')";
    TRY_SET(near, db::prepare(conn.raw(),
                              "SELECT t.import_fp, t.date, t.amount, p.name, t.memo FROM transactions t LEFT JOIN payees p ON "
                              "p.id = t.payee_id WHERE t.account_id = ?1 AND t.inv_id IS NULL AND t.date BETWEEN date(?2, '-" +
                                  days + " days') AND date(?3, '+" + days + " days') ORDER BY t.date, t.id"));
    TRY_SET(imported, db::prepare(conn.raw(), span + " AND import_fp IS NOT NULL"));
    TRY_SET(all, db::prepare(conn.raw(), span));
    return Statements{std::move(near), std::move(imported), std::move(all)};
}

// The days the account's rows span around [first, last]: of its imported rows, else of all.
Result<std::pair<std::string, std::string>> span_near(Statements& st, int64_t account, std::string_view first,
                                                      std::string_view last) {
    for (sqlite3_stmt* stmt : {st.span_imported.get(), st.span_all.get()}) {
        sqlite3_reset(stmt);
        sqlite3_bind_int64(stmt, 1, account);
        db::bind_text(stmt, 2, first);
        db::bind_text(stmt, 3, last);
        std::optional<std::pair<std::string, std::string>> span;
        TRY(db::each_row(stmt, [&](sqlite3_stmt* s) -> Status {
            TRY_SET(from, db::column_opt_text_checked(s, 0));
            TRY_SET(to, db::column_opt_text_checked(s, 1));
            if (from && to) span.emplace(std::string(*from), std::string(*to));
            return {};
        }));
        if (span) return *span;
    }
    return std::pair<std::string, std::string>{};
}

// `cut`: the days where a long statement's ends are cut from its middle: the
// account's rows there may be its middle's.
Result<Evidence> end_evidence(Statements& st, const ExistingAccount& account, std::span<const StagedRow> rows,
                              const std::vector<size_t>& end, const std::vector<std::string_view>& cut) {
    const std::string lower = text::lower_case(account.import_name);
    TextMap<size_t> by_fp;
    TextMap<uint32_t> seen;
    std::string_view first = rows[end.front()].date.view();
    std::string_view last = first;
    for (size_t n = 0; n < end.size(); ++n) {
        const StagedRow& row = rows[end[n]];
        std::string key;
        fingerprint_key_text(key, lower, row);
        by_fp.emplace(row_fingerprint(lower, row, seen[key]++), n);
        first = std::min(first, row.date.view());
        last = std::max(last, row.date.view());
    }
    sqlite3_stmt* near = st.near.get();
    sqlite3_reset(near);
    sqlite3_bind_int64(near, 1, account.id);
    db::bind_text(near, 2, first);
    db::bind_text(near, 3, last);
    std::vector<StoredRow> stored;
    TRY(db::each_row(near, [&](sqlite3_stmt* s) -> Status {
        TRY_SET(row, read_stored_row(s));
        stored.push_back(std::move(row));
        return {};
    }));
    Evidence e;
    if (stored.empty()) return e;
    TRY_SET(span, span_near(st, account.id, first, last));
    std::vector<char> used(stored.size(), 0);
    std::vector<char> matched(end.size(), 0);
    // By fingerprint first, then by day, amount and text, then the "possible" pairs: each stored row stands for one.
    // A 32-bit fingerprint is the row only where the date or the amount agrees too.
    for (size_t k = 0; k < stored.size(); ++k) {
        auto twin = stored[k].fp.empty() ? by_fp.end() : by_fp.find(stored[k].fp);
        if (twin == by_fp.end() || matched[twin->second]) continue;
        const StagedRow& row = rows[end[twin->second]];
        if (row.date.view() != stored[k].date && row.amount != stored[k].amount) continue;
        used[k] = matched[twin->second] = 1;
    }
    const auto day_key = [](std::string_view date, int64_t amount) { return std::string(date) + '|' + std::to_string(amount); };
    std::unordered_map<std::string, std::vector<size_t>> by_day;
    for (size_t k = 0; k < stored.size(); ++k)
        if (!used[k]) by_day[day_key(stored[k].date, stored[k].amount)].push_back(k);
    std::string payee;
    std::string memo;
    for (size_t n = 0; n < end.size(); ++n) {
        if (matched[n]) continue;
        const StagedRow& row = rows[end[n]];
        auto same_day = by_day.find(day_key(row.date.view(), row.amount));
        if (same_day == by_day.end()) continue;
        payee.clear();
        if (row.payee) fold_key_text(payee, *row.payee);
        memo.clear();
        if (row.memo) fold_key_text(memo, *row.memo);
        for (size_t k : same_day->second) {
            const StoredRow& s = stored[k];
            const bool none = payee.empty() && memo.empty() && s.folded_payee.empty() && s.folded_memo.empty();
            if (used[k] || !((!payee.empty() && s.folded_payee == payee) || (!memo.empty() && s.folded_memo == memo) || none))
                continue;
            used[k] = matched[n] = 1;
            break;
        }
    }
    std::vector<char> paired = matched;
    for (size_t n = 0; n < end.size(); ++n) {
        e.found += matched[n];
        if (paired[n]) continue;
        const StagedRow& row = rows[end[n]];
        const auto day = date_day_number(row.date.view());
        for (size_t k = 0; k < stored.size() && day; ++k) {
            const auto other = date_day_number(stored[k].date);
            if (used[k] || stored[k].amount != row.amount || !other || std::abs(*other - *day) > kPossibleDuplicateDays) continue;
            used[k] = paired[n] = 1;
            break;
        }
    }
    const auto& [from, to] = span;
    for (size_t n = 0; n < end.size(); ++n) {
        const std::string_view date = rows[end[n]].date.view();
        if (!paired[n] && date > from && date < to) ++e.against;
    }
    for (size_t k = 0; k < stored.size(); ++k)
        if (!used[k] && stored[k].date >= first && stored[k].date <= last && std::ranges::find(cut, stored[k].date) == cut.end())
            ++e.own;
    e.against += e.own;
    return e;
}

// What the account's rows say of the file's account `idx`, looked at each end of it.
Result<Evidence> evidence_in(Statements& st, const ExistingAccount& account, std::span<const StagedRow> rows,
                             const std::vector<std::vector<size_t>>& ends) {
    Evidence e;
    std::vector<std::string_view> cut;
    if (ends.size() == 2) cut = {rows[ends[0].back()].date.view(), rows[ends[1].front()].date.view()};
    for (const auto& end : ends) {
        TRY_SET(part, end_evidence(st, account, rows, end, cut));
        e.found += part.found;
        e.against += part.against;
        e.own += part.own;
    }
    return e;
}

// The name of an account the commit will create in place of the one of its
// name: the name numbered, free among the books' accounts and the file's.
std::string free_account_name(const std::string& wanted, const std::vector<ExistingAccount>& existing,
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

std::string refused_note(const std::string& name) {
    return name + " holds other rows on this file's days, so it goes to a new account: choose " + name +
           " if it belongs there";
}

std::string tie_note(std::vector<std::string> names) {
    std::ranges::sort(names);
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : " and ") + name;
    return joined + " hold this file's rows alike, so it goes to a new account: choose one of them if it belongs there";
}

}  // namespace

Result<std::vector<ExistingAccount>> read_existing_accounts(db::Connection& conn) {
    TRY_SET(stmt, db::prepare(conn.raw(), "SELECT id, name, type, COALESCE(import_name, name) FROM accounts"));
    std::vector<ExistingAccount> out;
    TRY(db::each_row(stmt.get(), [&](sqlite3_stmt* s) -> Status {
        TRY_SET(row, read_account_row(s));
        out.push_back(std::move(row));
        return {};
    }));
    return out;
}

std::vector<StageAccount> stage_accounts(const std::vector<QifAccount>& file_accounts,
                                         const std::vector<ExistingAccount>& existing) {
    // Inserted last to first, so of names that differ only in letter case the
    // first returned stays.
    TextMap<const ExistingAccount*> by_lower;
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

// A file that names its account goes to the account of that name unless that
// account's rows say otherwise; else the rows decide: the one account whose
// rows hold the statement best. A tie, a name alone or a single row against
// rows that say otherwise takes no account: the statement goes to a new one,
// which the user sees and can re-point, and the note says why. Hiding a row as
// a duplicate in another's account costs more than an extra account.
Status match_staged_accounts(db::Connection& conn, const std::vector<QifAccount>& file_accounts,
                             std::span<const StagedRow> rows, const std::vector<ExistingAccount>& existing,
                             std::vector<StageAccount>& accounts, std::vector<std::string>& notes) {
    std::optional<Statements> st;
    for (auto& account : accounts) {
        const QifAccount& in_file = file_accounts[account.idx];
        std::vector<size_t> mine;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].account == account.idx) mine.push_back(i);
        if (mine.empty()) continue;
        std::vector<std::vector<size_t>> ends;
        if (mine.size() <= 2 * kEdgeRows) ends.push_back(mine);
        else {
            // A long statement's ends are its first and last days, whatever order the file gives its rows in.
            std::ranges::stable_sort(mine, [&](size_t a, size_t b) { return rows[a].date.view() < rows[b].date.view(); });
            ends.emplace_back(mine.begin(), mine.begin() + kEdgeRows);
            ends.emplace_back(mine.end() - kEdgeRows, mine.end());
        }
        if (!st) {
            TRY_SET(prepared, prepare_statements(conn));
            st.emplace(std::move(prepared));
        }
        const bool names_itself = in_file.name && !in_file.named_after_file;
        const ExistingAccount* named = nullptr;
        for (const auto& x : existing)
            if (account.existing_id && x.id == *account.existing_id) named = &x;
        Evidence own;
        if (named) {
            TRY_SET(e, evidence_in(*st, *named, rows, ends));
            own = e;
            if (names_itself && !says_otherwise(own, true)) continue;
        }
        const ExistingAccount* best = nullptr;
        int64_t best_margin = 0;
        std::vector<std::string> tied;
        for (const auto& x : existing) {
            if (x.investment || (names_itself && &x == named)) continue;
            Evidence e = own;
            if (&x != named) {
                TRY_SET(other, evidence_in(*st, x, rows, ends));
                e = other;
            }
            if (!holds(e)) continue;
            const int64_t margin = static_cast<int64_t>(e.found) - static_cast<int64_t>(e.against);
            if (!best || margin > best_margin) {
                best = &x;
                best_margin = margin;
                tied = {x.name};
            } else if (margin == best_margin) {
                tied.push_back(x.name);
            }
        }
        if (best && tied.size() == 1) {
            account.existing_id = best->id;
            account.name = best->name;
            continue;
        }
        if (!best && (!named || !says_otherwise(own, names_itself))) continue;
        notes.push_back(best ? tie_note(std::move(tied)) : refused_note(named->name));
        if (named) {
            account.existing_id.reset();
            account.name = free_account_name(account.name, existing, accounts);
        }
    }
    return {};
}

}  // namespace brackwin::fast_import
