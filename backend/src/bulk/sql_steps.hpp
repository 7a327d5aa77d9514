// The few ways the bulk commit talks to SQLite outside its row batches: run a
// script, read one value, read (name, definition) pairs, and a statement that
// finalizes itself. Failures carry SQLite's text unchanged.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace brackwin::bulk {

inline constexpr std::string_view kNoRows = "Query returned no rows";

class Stmt {
public:
    Stmt() = default;
    explicit Stmt(sqlite3_stmt* s) : s_(s) {}
    Stmt(Stmt&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    Stmt& operator=(Stmt&& o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() { sqlite3_finalize(s_); }
    sqlite3_stmt* get() const { return s_; }

private:
    sqlite3_stmt* s_ = nullptr;
};

using Defs = std::vector<std::pair<std::string, std::string>>;

Result<Stmt> prepare(sqlite3* db, std::string_view sql);
Status exec(sqlite3* db, const std::string& sql);
// Steps a statement with no rows to give, then resets it for reuse.
Status step_done(sqlite3* db, sqlite3_stmt* s);
Result<int64_t> query_i64(sqlite3* db, std::string_view sql);
// The first column of the first row; NULL gives nothing.
Result<std::optional<std::string>> query_text(sqlite3* db, std::string_view sql);
Result<Defs> query_defs(sqlite3* db, std::string_view sql);

void bind_text(sqlite3_stmt* s, int i, std::string_view v);
void bind_opt_text(sqlite3_stmt* s, int i, const std::optional<std::string>& v);
void bind_opt_i64(sqlite3_stmt* s, int i, const std::optional<int64_t>& v);

std::string sql_quote(std::string_view text);
std::vector<std::string> split_commas(std::string_view text);

}  // namespace brackwin::bulk
