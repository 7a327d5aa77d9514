#include "db/statement.hpp"

namespace brackwin::db {

namespace {

std::string_view type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

Error wrong_type(sqlite3_stmt* s, int col) {
    const char* name = sqlite3_column_name(s, col);
    return error("Invalid column type " + std::string(type_name(sqlite3_column_type(s, col))) + " at index: " +
                 std::to_string(col) + ", name: " + (name ? name : ""));
}

std::string_view value_text(sqlite3_value* v) {
    auto p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v)));
}

}  // namespace

Result<Statement> prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return error(sqlite3_errmsg(db));
    }
    return Statement(s);
}

Status run(sqlite3_stmt* s) {
    TRY(step(s));
    sqlite3_reset(s);
    return {};
}

Status step_one_row(sqlite3_stmt* s) {
    TRY_SET(row, step(s));
    if (!row) return error(std::string(kNoRows));
    return {};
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

std::string_view column_text(sqlite3_stmt* s, int col) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    if (!p) return {};
    return std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(s, col)));
}

Result<int64_t> column_int_checked(sqlite3_stmt* s, int col) {
    sqlite3_value* v = column_value(s, col);
    if (sqlite3_value_type(v) != SQLITE_INTEGER) return wrong_type(s, col);
    return static_cast<int64_t>(sqlite3_value_int64(v));
}

Result<std::string_view> column_text_checked(sqlite3_stmt* s, int col) {
    sqlite3_value* v = column_value(s, col);
    if (sqlite3_value_type(v) != SQLITE_TEXT) return wrong_type(s, col);
    return value_text(v);
}

Result<std::optional<std::string_view>> column_opt_text_checked(sqlite3_stmt* s, int col) {
    sqlite3_value* v = column_value(s, col);
    if (sqlite3_value_type(v) == SQLITE_NULL) return std::optional<std::string_view>();
    if (sqlite3_value_type(v) != SQLITE_TEXT) return wrong_type(s, col);
    return std::optional<std::string_view>(value_text(v));
}

void bind_text(sqlite3_stmt* s, int i, std::string_view v) {
    sqlite3_bind_text64(s, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void bind_opt_text(sqlite3_stmt* s, int i, const std::optional<std::string>& v) {
    if (v) bind_text(s, i, *v);
    else sqlite3_bind_null(s, i);
}

void bind_opt_i64(sqlite3_stmt* s, int i, const std::optional<int64_t>& v) {
    if (v) sqlite3_bind_int64(s, i, *v);
    else sqlite3_bind_null(s, i);
}

Result<int64_t> query_i64(sqlite3* db, std::string_view sql) {
    TRY_SET(s, prepare(db, sql));
    TRY(step_one_row(s.get()));
    return column_i64(s.get(), 0);
}

Result<std::optional<std::string>> query_text(sqlite3* db, std::string_view sql) {
    TRY_SET(s, prepare(db, sql));
    TRY(step_one_row(s.get()));
    if (column_is_null(s.get(), 0)) return std::optional<std::string>{};
    return std::optional<std::string>{std::string(column_text(s.get(), 0))};
}

Result<TextPairs> query_text_pairs(sqlite3* db, std::string_view sql) {
    TRY_SET(s, prepare(db, sql));
    TextPairs out;
    TRY(each_row(s.get(), [&](sqlite3_stmt* row) {
        out.emplace_back(column_text(row, 0), column_text(row, 1));
    }));
    return out;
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

std::string quoted_identifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace brackwin::db
