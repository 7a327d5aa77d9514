// import_rows: the page's import writes its rows, ids already chosen, in one
// call. The whole payload is read and checked before anything is written; the
// rows then go in inside the page's open transaction, or in one of their own.
#include <sqlite3.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/args.hpp"
#include "commands/import_commands.hpp"
#include "db/import_texts.hpp"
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

// A value as bound: texts are views of the request's JSON text, or of `Rows::decoded` for the few with escapes,
// so reading a payload of a hundred thousand rows allocates per list, not per value.
using Value = std::variant<std::monostate, int64_t, double, std::string_view>;

// One list's rows, `width` values a row, one after another.
struct Rows {
    size_t width = 0;
    std::vector<Value> cells;
    std::deque<std::string> decoded;
    size_t count() const { return width == 0 ? 0 : cells.size() / width; }
};

Result<Value> read_value(json::Ref v, Col type, Rows& into) {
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
        case Col::OptText: {
            if (!v.is_string()) return error(json::invalid_type(v, "a string"));
            std::string scratch;
            const std::string_view text = v.text(scratch);
            if (text.data() != scratch.data()) return Value{text};
            return Value{std::string_view(into.decoded.emplace_back(std::move(scratch)))};
        }
    }
    return Value{};
}

// The members of a row object by column; keys that are no column are skipped, and a repeated key's later member
// wins. The page writes the keys in column order, so the column after the last one found is tried first.
void members_by_column(json::Ref row, const Table& t, std::vector<json::Ref>& found) {
    found.assign(t.columns.size(), json::Ref());
    std::string scratch;
    size_t guess = 0;
    for (json::Ref key : row) {
        const std::string_view name = key.text(scratch);
        for (size_t k = 0; k < t.columns.size(); ++k) {
            const size_t c = (guess + k) % t.columns.size();
            if (name != t.columns[c].name) continue;
            found[c] = key.value_of_key();
            guess = c + 1;
            break;
        }
    }
}

Status read_row(json::Ref row, const Table& t, Rows& into, std::vector<json::Ref>& found) {
    const size_t width = t.columns.size();
    if (row.is_array()) {
        if (row.size() < width)
            return error("invalid length " + std::to_string(row.size()) + ", expected " + t.row_type + " with " +
                         std::to_string(width) + " elements");
        if (row.size() > width)
            return error("invalid length " + std::to_string(row.size()) + ", expected fewer elements in array");
        size_t i = 0;
        for (json::Ref v : row) {
            TRY_SET(value, read_value(v, t.columns[i++].type, into));
            into.cells.push_back(value);
        }
        return {};
    }
    if (!row.is_object()) return error(json::invalid_type(row, t.row_type));
    members_by_column(row, t, found);
    for (size_t c = 0; c < width; ++c) {
        auto value = read_value(found[c], t.columns[c].type, into);
        if (!value) {
            if (!found[c].valid()) return error(std::string("missing field `") + t.columns[c].name + "`");
            return std::move(value).take_error();
        }
        into.cells.push_back(*value);
    }
    return {};
}

// The page's readers hold every text to what the page can read; a longer one would make every later read
// of its row fail, so the rows are refused whole, naming the first such text.
Status texts_fit(const Table& t, const Rows& rows) {
    for (size_t r = 0; r < rows.count(); ++r)
        for (size_t c = 0; c < rows.width; ++c) {
            const auto* text = std::get_if<std::string_view>(&rows.cells[r * rows.width + c]);
            if (text && text->size() > db::kImportTextBytes)
                return error("row " + std::to_string(r + 1) + " of `" + t.list + "`: `" + t.columns[c].name +
                             "` is longer than " + db::import_text_limit_words() +
                             ", the longest text an import writes");
        }
    return {};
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
    std::vector<json::Ref> found;
    for (size_t i = 0; i < ts.size(); ++i) {
        if (!lists[i].is_array()) return error(json::invalid_type(lists[i], "a sequence"));
        out[i].width = ts[i].columns.size();
        out[i].cells.reserve(lists[i].size() * out[i].width);
        for (json::Ref row : lists[i]) TRY(read_row(row, ts[i], out[i], found));
        TRY(texts_fit(ts[i], out[i]));
    }
    return out;
}

// Rows per INSERT: with the tables' triggers each statement has its own statement journal and trigger setup,
// so one statement per row costs about twice as much as one per 64 rows.
constexpr size_t kRowsPerStatement = 64;

// The table's INSERT with `rows` tuples of placeholders.
std::string insert_sql(const Table& t, size_t rows) {
    std::string sql = t.sql;
    const std::string tuple = sql.substr(sql.rfind('('));
    sql.reserve(sql.size() + (rows - 1) * (tuple.size() + 1));
    for (size_t i = 1; i < rows; ++i) sql += "," + tuple;
    return sql;
}

void bind_value(sqlite3_stmt* s, int idx, const Value& v) {
    if (auto* n = std::get_if<int64_t>(&v)) sqlite3_bind_int64(s, idx, *n);
    else if (auto* d = std::get_if<double>(&v)) sqlite3_bind_double(s, idx, *d);
    else if (auto* t = std::get_if<std::string_view>(&v))
        sqlite3_bind_text(s, idx, t->data(), static_cast<int>(t->size()), SQLITE_STATIC);
    else sqlite3_bind_null(s, idx);
}

Status insert_all(db::Connection& conn, const std::vector<Rows>& payload) {
    const auto& ts = tables();
    // Each row's insert runs the page's temporary triggers: it has the page's time budget.
    db::Connection::BudgetScope budget(conn);
    for (size_t i = 0; i < ts.size(); ++i) {
        const Rows& rows = payload[i];
        const size_t count = rows.count();
        if (count == 0) continue;
        // Rows go in order, whole statements of many rows first, then the rest one by one.
        const size_t whole = count / kRowsPerStatement;
        std::optional<db::CachedStatement> many;
        if (whole > 0) {
            TRY_SET(stmt, db::sqlite_prepare_cached(conn, insert_sql(ts[i], kRowsPerStatement)));
            many.emplace(std::move(stmt));
        }
        TRY_SET(one, db::sqlite_prepare_cached(conn, ts[i].sql));
        for (size_t r = 0; r < count;) {
            const size_t n = r + kRowsPerStatement <= count ? kRowsPerStatement : 1;
            sqlite3_stmt* s = n == 1 ? one.get() : many->get();
            const Value* first = rows.cells.data() + r * rows.width;
            for (size_t c = 0; c < n * rows.width; ++c) bind_value(s, static_cast<int>(c + 1), first[c]);
            TRY(db::step(conn, s));
            sqlite3_reset(s);
            r += n;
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
