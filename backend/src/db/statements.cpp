#include "db/statements.hpp"

#include <cstdint>
#include <limits>

#include "base/text.hpp"

namespace brackwin::db {

namespace {

constexpr size_t kMaxText = 2147483646;  // SQLite takes lengths as int

bool only_noise(std::string_view s) {
    // White space, comments and semicolons: nothing SQLite would run.
    size_t i = 0;
    while (i < s.size()) {
        if (size_t n = text::whitespace_length_at(s.substr(i))) {
            i += n;
        } else if (s[i] == ';') {
            ++i;
        } else if (s.substr(i, 2) == "--") {
            size_t nl = s.find('\n', i);
            i = nl == std::string_view::npos ? s.size() : nl + 1;
        } else if (s.substr(i, 2) == "/*") {
            size_t end = s.find("*/", i + 2);
            i = end == std::string_view::npos ? s.size() : end + 2;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string sqlite_failure(Connection& conn) { return with_refusal_text(conn, sqlite3_errmsg(conn.raw())); }

std::string with_refusal_text(Connection& conn, std::string message) {
    // The stop may be the clock's (from another thread) rather than the progress handler's.
    if ((sqlite3_errcode(conn.raw()) & 0xff) == SQLITE_INTERRUPT && (conn.budget_ran_out() || conn.past_budget()))
        return conn.budget_failure();
    if (auto limit = conn.page_limit_failure(message)) return std::move(*limit);
    // SQLite words a refusal "not authorized…", as a plain error for a function.
    if (conn.authorizer().refusal() && message.starts_with("not authorized")) return *conn.authorizer().refusal();
    return message;
}

std::string prepare_failure(Connection& conn, int rc, std::string_view text) {
    if (auto message = sqlite_failure(conn); message.starts_with("SQL rejected: ")) return message;
    if ((rc & 0xff) == SQLITE_ERROR) {
        int offset = sqlite3_error_offset(conn.raw());
        if (offset >= 0) {
            std::string out = sqlite3_errmsg(conn.raw());
            out += " in ";
            out += text;
            out += " at offset ";
            out += std::to_string(offset);
            return out;
        }
    }
    return sqlite_failure(conn);
}

std::string size_limit_failure() { return "Error code 18: String or BLOB exceeds size limit"; }

Result<CachedStatement> sqlite_prepare_cached(Connection& conn, std::string_view sql) {
    std::string_view key = text::trim_whitespace(sql);
    if (sqlite3_stmt* hit = conn.cache().take(key)) return CachedStatement(conn, std::string(key), hit);
    if (key.size() > kMaxText) return error(size_limit_failure());

    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(conn.raw(), key.data(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT,
                                &stmt, &tail);
    if (rc != SQLITE_OK) return error(prepare_failure(conn, rc, key));
    // The page never sends an empty text; answer it as a statement that does nothing.
    if (!stmt) rc = sqlite3_prepare_v3(conn.raw(), "SELECT 1 WHERE 0", -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    CachedStatement lease(conn, std::string(key), stmt);

    std::string_view rest(tail, static_cast<size_t>(key.data() + key.size() - tail));
    while (!rest.empty() && !only_noise(rest)) {
        sqlite3_stmt* extra = nullptr;
        const char* next = nullptr;
        rc = sqlite3_prepare_v2(conn.raw(), rest.data(), static_cast<int>(rest.size()), &extra, &next);
        if (rc != SQLITE_OK) {
            std::string failure = prepare_failure(conn, rc, rest);
            lease.discard();
            return error(std::move(failure));
        }
        if (extra) {
            sqlite3_finalize(extra);
            lease.discard();
            return error(std::string(kMultipleStatements));
        }
        if (next == rest.data()) break;
        rest = std::string_view(next, static_cast<size_t>(rest.data() + rest.size() - next));
    }
    return lease;
}

std::string compact_sorted_json(const nlohmann::json& value) {
    // nlohmann's default object keeps its members in a std::map: ascending byte order.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status bind_json_params(Connection& conn, sqlite3_stmt* stmt, json::Ref params) {
    const int needed = sqlite3_bind_parameter_count(stmt);
    auto wrong_count = [&](size_t got) {
        return error("Wrong number of parameters passed to query. Got " + std::to_string(got) + ", needed " +
                     std::to_string(needed));
    };
    int index = 0;
    std::string scratch;
    for (json::Ref v : params) {
        ++index;
        if (index > needed) return wrong_count(static_cast<size_t>(needed) + 1);
        int rc;
        switch (v.kind()) {
            case json::Kind::Null:
                rc = sqlite3_bind_null(stmt, index);
                break;
            case json::Kind::True:
            case json::Kind::False:
                rc = sqlite3_bind_int64(stmt, index, v.as_bool() ? 1 : 0);
                break;
            case json::Kind::Int:
                rc = sqlite3_bind_int64(stmt, index, v.as_int());
                break;
            case json::Kind::Uint:  // above INT64_MAX: the nearest double
                rc = sqlite3_bind_double(stmt, index, static_cast<double>(v.as_uint()));
                break;
            case json::Kind::Float:
                rc = sqlite3_bind_double(stmt, index, v.as_double());
                break;
            case json::Kind::String: {
                std::string_view s = v.text(scratch);
                if (s.size() > kMaxText) return error(size_limit_failure());
                rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(),
                                         s.data() == scratch.data() ? SQLITE_TRANSIENT : SQLITE_STATIC, SQLITE_UTF8);
                break;
            }
            default: {
                std::string s = compact_sorted_json(v.to_nlohmann());
                if (s.size() > kMaxText) return error(size_limit_failure());
                rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
        }
        if (rc != SQLITE_OK) return error(sqlite_failure(conn));
    }
    if (index != needed) return wrong_count(static_cast<size_t>(index));
    return {};
}

Status conn_execute_batch(Connection& conn, std::string_view sql, const StatementCheck& check) {
    std::string_view rest = sql;
    while (!rest.empty()) {
        if (rest.size() > kMaxText) return error(size_limit_failure());
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(conn.raw(), rest.data(), static_cast<int>(rest.size()), &raw, &tail);
        if (rc != SQLITE_OK) return error(prepare_failure(conn, rc, rest));
        Statement stmt(raw);
        if (!stmt) break;
        std::string_view next(tail, static_cast<size_t>(rest.data() + rest.size() - tail));
        if (check) TRY(check(rest.substr(0, rest.size() - next.size())));
        TRY(step(conn, stmt.get()));
        rest = next;
    }
    return {};
}

Status step_without_rows(Connection& conn, sqlite3_stmt* stmt) {
    TRY_SET(row, step(conn, stmt));
    sqlite3_reset(stmt);
    if (row) return error(std::string(kReturnedResults));
    return {};
}

}  // namespace brackwin::db
