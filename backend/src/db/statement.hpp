// The back end's own statements: one owning handle, one way to step, one way
// to read a column. Page SQL takes the cached, guarded path in db/page_sql.hpp;
// everything here runs outside the authorizer's page scope, so SQLite's own
// text is the whole of a failure.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace brackwin::db {

inline constexpr std::string_view kNoRows = "Query returned no rows";

// A prepared statement this code owns; finalized when it dies.
class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* s) : s_(s) {}
    Statement(Statement&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    Statement& operator=(Statement&& o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(s_); }

    sqlite3_stmt* get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }

private:
    sqlite3_stmt* s_ = nullptr;
};

// SQLite's text for the last failure on the statement's connection.
inline std::string failure_of(sqlite3_stmt* s) { return sqlite3_errmsg(sqlite3_db_handle(s)); }

// Prepares the first statement of `sql`; a text with none gives an empty handle.
Result<Statement> prepare(sqlite3* db, std::string_view sql);

// One step: true with a row to read, false at the end. A failure resets the
// statement and carries `failure()`, taken before the reset.
template <typename Failure>
Result<bool> step_with(sqlite3_stmt* s, Failure&& failure) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    std::string text = failure();
    sqlite3_reset(s);
    return error(std::move(text));
}
inline Result<bool> step(sqlite3_stmt* s) {
    return step_with(s, [s] { return failure_of(s); });
}

// Runs a statement for its effect (a row it gives is ignored), then resets it for reuse.
Status run(sqlite3_stmt* s);

// Steps through every row with `next` (a step function as above), calling
// `read(s)` on each; `read` returns nothing or a Status that stops the run.
// The statement is reset afterwards either way.
template <typename Next, typename Read>
Status each_row_with(sqlite3_stmt* s, Next&& next, Read&& read) {
    for (;;) {
        TRY_SET(row, next(s));
        if (!row) break;
        if constexpr (std::is_void_v<decltype(read(s))>) {
            read(s);
        } else if (auto st = read(s); !st) {
            sqlite3_reset(s);
            return st;
        }
    }
    sqlite3_reset(s);
    return {};
}
template <typename Read>
Status each_row(sqlite3_stmt* s, Read&& read) {
    return each_row_with(s, [](sqlite3_stmt* t) { return step(t); }, std::forward<Read>(read));
}

// The one row a statement must give; kNoRows when it gives none. Left on the
// row for reading; the caller's handle resets or finalizes it.
Status step_one_row(sqlite3_stmt* s);

// Runs a script of our own (several statements, no parameters).
Status exec(sqlite3* db, const std::string& sql);

// Column readers. The texts are views of SQLite's memory, valid until the
// statement steps, resets or dies; NULL reads as the empty text.
inline int64_t column_i64(sqlite3_stmt* s, int col) { return sqlite3_column_int64(s, col); }
std::string_view column_text(sqlite3_stmt* s, int col);
inline bool column_is_null(sqlite3_stmt* s, int col) { return sqlite3_column_type(s, col) == SQLITE_NULL; }

// The value of a result column, to read with sqlite3_value_*: one library call
// where sqlite3_column_type and each typed sqlite3_column_* reader take the
// connection's mutex and check for allocation failure again. SQLite's docs call
// reading the value this way "not threadsafe", nothing more; every connection
// here is used by one thread at a time, under its own lock. The value holds
// until the statement steps again.
inline sqlite3_value* column_value(sqlite3_stmt* stmt, int col) { return sqlite3_column_value(stmt, col); }

// Typed readers that refuse a value of another storage class with the text the
// page's own driver gives for it.
Result<int64_t> column_int_checked(sqlite3_stmt* s, int col);
Result<std::string_view> column_text_checked(sqlite3_stmt* s, int col);
Result<std::optional<std::string_view>> column_opt_text_checked(sqlite3_stmt* s, int col);

// Binding. Texts are copied by SQLite, so the caller's buffer may go at once.
void bind_text(sqlite3_stmt* s, int i, std::string_view v);
void bind_opt_text(sqlite3_stmt* s, int i, const std::optional<std::string>& v);
void bind_opt_i64(sqlite3_stmt* s, int i, const std::optional<int64_t>& v);

// Single-value and two-column reads of a statement with no parameters.
Result<int64_t> query_i64(sqlite3* db, std::string_view sql);
// The first column of the first row; NULL gives nothing.
Result<std::optional<std::string>> query_text(sqlite3* db, std::string_view sql);
using TextPairs = std::vector<std::pair<std::string, std::string>>;
Result<TextPairs> query_text_pairs(sqlite3* db, std::string_view sql);

// A text as an SQL string literal.
std::string sql_quote(std::string_view text);
// A name as an SQL identifier.
std::string quoted_identifier(std::string_view name);

}  // namespace brackwin::db
