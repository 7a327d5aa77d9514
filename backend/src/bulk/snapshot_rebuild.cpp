#include "bulk/snapshot_rebuild.hpp"

#include <cstdio>
#include <vector>

#include "db/statement.hpp"

namespace brackwin::bulk {

namespace {

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

bool digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int number(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// Year and month of a stored date; text the data file should never hold reads
// as January 1970, so the loop below always has a month from 1 to 12.
std::pair<int, int> year_month(std::string_view date) {
    if (date.size() >= 7 && digits(date.substr(0, 4)) && date[4] == '-' && digits(date.substr(5, 2))) {
        int m = number(date.substr(5, 2));
        if (m >= 1 && m <= 12) return {number(date.substr(0, 4)), m};
    }
    return {1970, 1};
}

std::string format_date(int y, int m, int d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

}  // namespace

bool is_calendar_date(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
    if (!digits(t.substr(0, 4)) || !digits(t.substr(5, 2)) || !digits(t.substr(8, 2))) return false;
    int y = number(t.substr(0, 4)), m = number(t.substr(5, 2)), d = number(t.substr(8, 2));
    return m >= 1 && m <= 12 && d >= 1 && d <= days_in(y, m);
}

Result<uint64_t> rebuild_balance_snapshots(
    sqlite3* db, const std::unordered_map<int64_t, std::string>& first_dates,
    const std::unordered_map<int64_t, std::map<std::string, int64_t>>& new_only_sums,
    const std::optional<std::string>& start_date, const std::string& today) {
    // No transaction at or before today: no row, as the page's rebuild writes none.
    if (!start_date || *start_date > today) return uint64_t{0};
    std::vector<int64_t> accounts;
    {
        TRY_SET(s, db::prepare(db, "SELECT id FROM accounts"));
        TRY(db::each_row(s.get(), [&](sqlite3_stmt* row) { accounts.push_back(db::column_i64(row, 0)); }));
    }
    TRY_SET(del, db::prepare(db, "DELETE FROM balance_snapshots WHERE account_id = ? AND asof >= ?"));
    TRY_SET(last_row, db::prepare(db, "SELECT asof, balance FROM balance_snapshots WHERE account_id = ? ORDER BY "
                                      "asof DESC LIMIT 1"));
    TRY_SET(daily, db::prepare(db, "SELECT date, SUM(amount) FROM transactions WHERE account_id = ? AND date > ? "
                                   "GROUP BY date ORDER BY date"));
    TRY_SET(write, db::prepare(db, "INSERT OR REPLACE INTO balance_snapshots (account_id, asof, balance) VALUES "
                                   "(?,?,?)"));

    uint64_t written = 0;
    std::vector<std::pair<std::string, int64_t>> pending;
    for (int64_t account : accounts) {
        if (auto it = first_dates.find(account); it != first_dates.end()) {
            sqlite3_bind_int64(del.get(), 1, account);
            db::bind_text(del.get(), 2, it->second.substr(0, 7) + "-01");
            TRY(db::run(del.get()));
        }
        std::string last = "0000-00-00";
        int64_t balance = 0;
        sqlite3_bind_int64(last_row.get(), 1, account);
        TRY_SET(has_last, db::step(last_row.get()));
        if (has_last) {
            std::string asof(db::column_text(last_row.get(), 0));
            balance = db::column_i64(last_row.get(), 1);
            sqlite3_reset(last_row.get());
            if (asof >= today) continue;
            // A partial row left mid-month by an earlier rebuild gets its month-end row when the month holds
            // transactions after it.
            last = asof;
        } else {
            sqlite3_reset(last_row.get());
        }

        pending.clear();
        if (auto it = new_only_sums.find(account); it != new_only_sums.end()) {
            for (auto d = it->second.upper_bound(last); d != it->second.end(); ++d) pending.emplace_back(*d);
        } else {
            sqlite3_bind_int64(daily.get(), 1, account);
            db::bind_text(daily.get(), 2, last);
            TRY(db::each_row(daily.get(), [&](sqlite3_stmt* row) {
                pending.emplace_back(db::column_text(row, 0), db::column_i64(row, 1));
            }));
        }

        // A row at the end of each month that holds the account's transactions up to today, and one at today
        // (the page's rebuild writes the same rows; its triggers add a month's row when a transaction comes in).
        auto put = [&](const std::string& asof) -> Result<void> {
            sqlite3_bind_int64(write.get(), 1, account);
            db::bind_text(write.get(), 2, asof);
            sqlite3_bind_int64(write.get(), 3, balance);
            TRY(db::run(write.get()));
            ++written;
            return {};
        };
        size_t next = 0;
        while (next < pending.size() && pending[next].first <= today) {
            auto [y, m] = year_month(pending[next].first);
            std::string asof = format_date(y, m, days_in(y, m));
            if (asof > today) asof = today;
            // At least one day each turn, whatever text a date holds.
            do {
                balance = static_cast<int64_t>(static_cast<uint64_t>(balance) +
                                               static_cast<uint64_t>(pending[next++].second));
            } while (next < pending.size() && pending[next].first <= asof);
            TRY(put(asof));
        }
        TRY(put(today));
    }
    return written;
}

}  // namespace brackwin::bulk
