// Running SQL on a locked connection: cached preparation, JSON parameter
// binding, scripts, column values as JSON, and the error texts the page sees.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "base/json_doc.hpp"
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "db/connection.hpp"
#include "db/statement.hpp"

namespace brackwin::db {

inline constexpr std::string_view kMultipleStatements = "Multiple statements provided";
inline constexpr std::string_view kReturnedResults = "Execute returned results - did you mean to call query?";

// A statement taken out of the cache; it goes back (reset, unbound) when this dies.
class CachedStatement {
public:
    CachedStatement(Connection& conn, std::string key, sqlite3_stmt* stmt)
        : conn_(&conn), key_(std::move(key)), stmt_(stmt) {}
    CachedStatement(CachedStatement&& other) noexcept
        : conn_(other.conn_), key_(std::move(other.key_)), stmt_(other.stmt_) {
        other.stmt_ = nullptr;
    }
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;
    CachedStatement& operator=(CachedStatement&&) = delete;
    ~CachedStatement() {
        if (stmt_) conn_->cache().put_back(std::move(key_), stmt_);
    }
    sqlite3_stmt* get() const { return stmt_; }
    // Finalizes the statement instead of putting it back: a text refused after
    // it was prepared must never be found in the cache.
    void discard() {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }

private:
    Connection* conn_;
    std::string key_;
    sqlite3_stmt* stmt_;
};

// SQLite's message for the connection, or the guard's text when the authorizer refused.
std::string sqlite_failure(Connection& conn);
// `message` from SQLite, or the guard's text when it reports the authorizer's refusal.
std::string with_refusal_text(Connection& conn, std::string message);
// The failure of preparing `text`: with SQLite's error offset when it knows one.
std::string prepare_failure(Connection& conn, int rc, std::string_view text);
std::string size_limit_failure();

Result<CachedStatement> sqlite_prepare_cached(Connection& conn, std::string_view sql);
// Binds by position. Texts that are views of the call's JSON document are bound
// without a copy: the document outlives the statement's use in every command.
Status bind_json_params(Connection& conn, sqlite3_stmt* stmt, json::Ref params);

// Called with the exact text of each statement SQLite is about to run, so that a
// script is checked statement by statement as SQLite itself divides it.
using StatementCheck = std::function<Status(std::string_view statement)>;
Status conn_execute_batch(Connection& conn, std::string_view sql, const StatementCheck& check = {});

// Steps of a statement that may be page SQL: a failure carries the guard's
// text when the authorizer refused.
inline Result<bool> step(Connection& conn, sqlite3_stmt* s) {
    if (!sqlite3_stmt_busy(s)) conn.start_statement_clock();
    return step_with(s, [&conn] { return sqlite_failure(conn); });
}
template <typename Read>
Status each_row(Connection& conn, sqlite3_stmt* s, Read&& read) {
    return each_row_with(s, [&conn](sqlite3_stmt* t) { return step(conn, t); }, std::forward<Read>(read));
}

// Steps a statement that must not yield rows, then resets it.
Status step_without_rows(Connection& conn, sqlite3_stmt* stmt);

// JSON text for parameter binding of arrays and objects: compact, members sorted.
std::string compact_sorted_json(const nlohmann::json& value);

}  // namespace brackwin::db
