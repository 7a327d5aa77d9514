#include "bulk/sql_steps.hpp"

namespace brackwin::bulk {

Result<Stmt> prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return error(sqlite3_errmsg(db));
    }
    return Stmt(s);
}

Status exec(sqlite3* db, const std::string& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        std::string text = msg ? msg : sqlite3_errmsg(db);
        sqlite3_free(msg);
        return error(std::move(text));
    }
    return {};
}

Status step_done(sqlite3* db, sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
        sqlite3_reset(s);
        return {};
    }
    std::string text = sqlite3_errmsg(db);
    sqlite3_reset(s);
    return error(std::move(text));
}

Result<int64_t> query_i64(sqlite3* db, std::string_view sql) {
    auto s = prepare(db, sql);
    if (!s) return std::move(s).take_error();
    int rc = sqlite3_step(s->get());
    if (rc == SQLITE_ROW) return sqlite3_column_int64(s->get(), 0);
    if (rc == SQLITE_DONE) return error(std::string(kNoRows));
    return error(sqlite3_errmsg(db));
}

Result<std::optional<std::string>> query_text(sqlite3* db, std::string_view sql) {
    auto s = prepare(db, sql);
    if (!s) return std::move(s).take_error();
    int rc = sqlite3_step(s->get());
    if (rc == SQLITE_DONE) return error(std::string(kNoRows));
    if (rc != SQLITE_ROW) return error(sqlite3_errmsg(db));
    auto p = sqlite3_column_text(s->get(), 0);
    if (!p) return std::optional<std::string>{};
    return std::optional<std::string>{std::string(reinterpret_cast<const char*>(p),
                                                  static_cast<size_t>(sqlite3_column_bytes(s->get(), 0)))};
}

Result<Defs> query_defs(sqlite3* db, std::string_view sql) {
    auto s = prepare(db, sql);
    if (!s) return std::move(s).take_error();
    Defs out;
    for (;;) {
        int rc = sqlite3_step(s->get());
        if (rc == SQLITE_DONE) return out;
        if (rc != SQLITE_ROW) return error(sqlite3_errmsg(db));
        auto col = [&](int i) {
            auto p = sqlite3_column_text(s->get(), i);
            return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
        };
        out.emplace_back(col(0), col(1));
    }
}

void bind_text(sqlite3_stmt* s, int i, std::string_view v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}
void bind_opt_text(sqlite3_stmt* s, int i, const std::optional<std::string>& v) {
    if (v) bind_text(s, i, *v);
    else sqlite3_bind_null(s, i);
}
void bind_opt_i64(sqlite3_stmt* s, int i, const std::optional<int64_t>& v) {
    if (v) sqlite3_bind_int64(s, i, *v);
    else sqlite3_bind_null(s, i);
}

std::string sql_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out.push_back('\'');
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

std::vector<std::string> split_commas(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

}  // namespace brackwin::bulk
