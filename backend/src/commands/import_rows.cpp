// import_rows: the page's import writes its rows, ids already chosen, in one
// call. The whole payload is read and checked before anything is written; the
// rows then go in inside the page's open transaction, or in one of their own.
#include <sqlite3.h>

#include <variant>

#include "commands/args.hpp"
#include "commands/import_commands.hpp"
#include "db/statements.hpp"

namespace brackwin::commands {

namespace {

enum class Col { Int, OptInt, Text, OptText, Num };

struct Column {
    const char* name;
    Col type;
};

struct Table {
    const char* list;
    const char* row_type;
    const char* sql;
    std::vector<Column> columns;
};

const std::vector<Table>& tables() {
    static const std::vector<Table> kTables = {
        {"payees", "struct ImportPayee", "INSERT INTO payees (id, name) VALUES (?,?)",
         {{"id", Col::Int}, {"name", Col::Text}}},
        {"tags", "struct ImportTag", "INSERT INTO tags (id, name) VALUES (?,?)", {{"id", Col::Int}, {"name", Col::Text}}},
        {"transactions", "struct ImportTxn",
         "INSERT INTO transactions (id, account_id, date, num, payee_id, memo, amount, status, fitid, inv_id, "
         "import_fp, import_batch)\n                 VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
         {{"id", Col::Int}, {"account_id", Col::Int}, {"date", Col::Text}, {"num", Col::OptText},
          {"payee_id", Col::OptInt}, {"memo", Col::OptText}, {"amount", Col::Int}, {"status", Col::Text},
          {"fitid", Col::OptText}, {"inv_id", Col::OptInt}, {"import_fp", Col::OptText},
          {"import_batch", Col::OptText}}},
        {"splits", "struct ImportSplit",
         "INSERT INTO splits (id, txn_id, category_id, transfer_account_id, link_split_id, memo, amount)\n"
         "                 VALUES (?,?,?,?,?,?,?)",
         {{"id", Col::Int}, {"txn_id", Col::Int}, {"category_id", Col::OptInt}, {"transfer_account_id", Col::OptInt},
          {"link_split_id", Col::OptInt}, {"memo", Col::OptText}, {"amount", Col::Int}}},
        {"txn_tags", "struct ImportTxnTag", "INSERT INTO txn_tags (txn_id, tag_id) VALUES (?,?)",
         {{"txn_id", Col::Int}, {"tag_id", Col::Int}}},
        {"inv_txns", "struct ImportInv",
         "INSERT INTO inv_txns (id, account_id, date, action, security_id, qty, price, amount, fee, category_id, "
         "memo, fitid, import_fp, import_batch)\n                 VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
         {{"id", Col::Int}, {"account_id", Col::Int}, {"date", Col::Text}, {"action", Col::Text},
          {"security_id", Col::Int}, {"qty", Col::Num}, {"price", Col::Num}, {"amount", Col::Int}, {"fee", Col::Int},
          {"category_id", Col::OptInt}, {"memo", Col::OptText}, {"fitid", Col::OptText}, {"import_fp", Col::OptText},
          {"import_batch", Col::OptText}}},
    };
    return kTables;
}

using Value = std::variant<std::monostate, int64_t, double, std::string>;
using Rows = std::vector<std::vector<Value>>;

Result<Value> read_value(json::Ref v, Col type) {
    const bool optional = type == Col::OptInt || type == Col::OptText;
    if (!v.valid() || v.is_null()) {
        if (optional) return Value{};
        if (!v.valid()) return error("");  // the caller names the missing field
    }
    switch (type) {
        case Col::Int:
        case Col::OptInt:
            if (v.kind() == json::Kind::Int) return Value{v.as_int()};
            if (v.kind() == json::Kind::Uint)
                return error("invalid value: integer `" + std::string(v.raw()) + "`, expected i64");
            return error(json::invalid_type(v, "i64"));
        case Col::Num:
            if (v.kind() == json::Kind::Int || v.kind() == json::Kind::Uint || v.kind() == json::Kind::Float)
                return Value{v.as_double()};
            return error(json::invalid_type(v, "f64"));
        case Col::Text:
        case Col::OptText:
            if (v.is_string()) return Value{v.string()};
            return error(json::invalid_type(v, "a string"));
    }
    return Value{};
}

Result<std::vector<Value>> read_row(json::Ref row, const Table& t) {
    std::vector<Value> out;
    const size_t width = t.columns.size();
    if (row.is_array()) {
        if (row.size() < width)
            return error("invalid length " + std::to_string(row.size()) + ", expected " + t.row_type + " with " +
                         std::to_string(width) + " elements");
        if (row.size() > width)
            return error("invalid length " + std::to_string(row.size()) + ", expected fewer elements in array");
        size_t i = 0;
        for (json::Ref v : row) {
            TRY_SET(value, read_value(v, t.columns[i++].type));
            out.push_back(std::move(value));
        }
        return out;
    }
    if (!row.is_object()) return error(json::invalid_type(row, t.row_type));
    for (const auto& c : t.columns) {
        json::Ref v = row.find(c.name);
        auto value = read_value(v, c.type);
        if (!value) {
            if (!v.valid()) return error(std::string("missing field `") + c.name + "`");
            return std::move(value).take_error();
        }
        out.push_back(std::move(*value));
    }
    return out;
}

Result<std::vector<Rows>> read_payload(json::Ref payload) {
    const auto& ts = tables();
    std::vector<json::Ref> lists(ts.size());
    if (payload.is_array()) {
        if (payload.size() != ts.size())
            return error("invalid length " + std::to_string(payload.size()) + ", expected struct ImportPayload with 6 elements");
        size_t i = 0;
        for (json::Ref l : payload) lists[i++] = l;
    } else if (payload.is_object()) {
        std::string scratch;
        for (json::Ref key : payload) {
            const auto name = key.text(scratch);
            for (size_t i = 0; i < ts.size(); ++i) {
                if (name != ts[i].list) continue;
                if (lists[i].valid()) return error("duplicate field `" + std::string(name) + "`");
                lists[i] = key.value_of_key();
            }
        }
        for (size_t i = 0; i < ts.size(); ++i) {
            if (!lists[i].valid()) return error(std::string("missing field `") + ts[i].list + "`");
        }
    } else {
        return error(json::invalid_type(payload, "struct ImportPayload"));
    }
    std::vector<Rows> out(ts.size());
    for (size_t i = 0; i < ts.size(); ++i) {
        if (!lists[i].is_array()) return error(json::invalid_type(lists[i], "a sequence"));
        for (json::Ref row : lists[i]) {
            TRY_SET(r, read_row(row, ts[i]));
            out[i].push_back(std::move(r));
        }
    }
    return out;
}

Status insert_all(db::Connection& conn, const std::vector<Rows>& payload) {
    const auto& ts = tables();
    for (size_t i = 0; i < ts.size(); ++i) {
        if (payload[i].empty()) continue;
        TRY_SET(stmt, db::sqlite_prepare_cached(conn, ts[i].sql));
        sqlite3_stmt* s = stmt.get();
        for (const auto& row : payload[i]) {
            for (size_t c = 0; c < row.size(); ++c) {
                const int idx = static_cast<int>(c + 1);
                if (auto* n = std::get_if<int64_t>(&row[c])) sqlite3_bind_int64(s, idx, *n);
                else if (auto* d = std::get_if<double>(&row[c])) sqlite3_bind_double(s, idx, *d);
                else if (auto* t = std::get_if<std::string>(&row[c]))
                    sqlite3_bind_text(s, idx, t->data(), static_cast<int>(t->size()), SQLITE_STATIC);
                else sqlite3_bind_null(s, idx);
            }
            TRY(db::run(s));
        }
    }
    return {};
}

Status exec_plain(db::Connection& conn, const char* sql) { return db::exec(conn.raw(), sql); }

}  // namespace

Answer import_rows(AppHandle& app, const Args& a) {
    TAKE(db, state(app.states.db.get(), "db", a.command()));
    TAKE(payload_ref, a.required("payload"));
    auto payload = read_payload(payload_ref);
    if (!payload) return Answer::failure(a.invalid("payload", payload.error()).message);
    auto conn = db->conn.lock();
    db::Connection& c = **conn;
    if (!sqlite3_get_autocommit(c.raw())) {
        auto st = insert_all(c, *payload);
        return st ? Answer::null() : Answer::failure(st.error());
    }
    if (auto st = exec_plain(c, "BEGIN IMMEDIATE"); !st) return Answer::failure(st.error());
    auto st = insert_all(c, *payload);
    if (!st) {
        (void)exec_plain(c, "ROLLBACK");
        return Answer::failure(st.error());
    }
    if (auto done = exec_plain(c, "COMMIT"); !done) {
        // A COMMIT that failed can leave the transaction open; it must not
        // linger holding half an import.
        if (!sqlite3_get_autocommit(c.raw())) (void)exec_plain(c, "ROLLBACK");
        return Answer::failure(done.error());
    }
    return Answer::null();
}

}  // namespace brackwin::commands
