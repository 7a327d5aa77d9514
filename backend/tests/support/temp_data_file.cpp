// Statements are prepared per call: fixtures are small, and the connection's
// cache belongs to page SQL.
#include "temp_data_file.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "schema/schema.hpp"

namespace brackwin::testing {

std::string query_text(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return sqlite3_errmsg(db);
    std::string out;
    while (sqlite3_step(s) == SQLITE_ROW) {
        if (!out.empty()) out += "\n";
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            auto p = sqlite3_column_text(s, i);
            out += (i ? "|" : "") + std::string(p ? reinterpret_cast<const char*>(p) : "NULL");
        }
    }
    sqlite3_finalize(s);
    return out;
}

namespace {

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "test data file: %s\n", what.c_str());
    std::abort();
}

struct Stmt {
    Stmt(sqlite3* db, std::string_view sql) : db(db) {
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK)
            broken(sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(s); }
    void text(int i, const std::optional<std::string>& v) {
        if (v) sqlite3_bind_text(s, i, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
        else sqlite3_bind_null(s, i);
    }
    void integer(int i, const std::optional<int64_t>& v) {
        if (v) sqlite3_bind_int64(s, i, *v);
        else sqlite3_bind_null(s, i);
    }
    bool row() {
        int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) broken(sqlite3_errmsg(db));
        return false;
    }
    sqlite3* db;
    sqlite3_stmt* s = nullptr;
};

}  // namespace

TempDataFile::TempDataFile(bool schema) {
    // A name no other file has: a test process that was killed leaves its
    // files behind, and a later process with the same id must not open them.
    path_ = (std::filesystem::temp_directory_path() / "brackwin-test-XXXXXX.sqlite3").string();
    int fd = ::mkstemps(path_.data(), static_cast<int>(std::string_view(".sqlite3").size()));
    if (fd < 0) broken("cannot create " + path_);
    ::close(fd);
    // SQLite's files beside an empty new one can only be left from such a run.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        std::error_code ignored;
        std::filesystem::remove(path_ + suffix, ignored);
    }
    // The same threading mode as the program's own data-file connection.
    auto opened = db::Connection::open(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (!opened) broken(opened.error());
    conn_ = std::move(opened.value());
    // Durability is no concern of a test file; without it a schema is milliseconds.
    exec("PRAGMA synchronous = OFF");
    if (schema) {
        exec("BEGIN");
        exec(schema::kSchemaSql);
        exec("COMMIT");
    }
}

TempDataFile::~TempDataFile() {
    conn_.reset();
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::error_code ignored;
        std::filesystem::remove(path_ + suffix, ignored);
    }
}

void TempDataFile::exec(std::string_view sql) {
    std::string text(sql);
    char* err = nullptr;
    if (sqlite3_exec(conn_->raw(), text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string message = err ? err : "unknown";
        sqlite3_free(err);
        broken(message);
    }
}

int64_t TempDataFile::add_account(std::string_view name, std::string_view type) {
    Stmt st(conn_->raw(), "INSERT INTO accounts (name, type) VALUES (?, ?)");
    st.text(1, std::string(name));
    st.text(2, std::string(type));
    st.row();
    return sqlite3_last_insert_rowid(conn_->raw());
}

int64_t TempDataFile::payee(std::string_view name) {
    Stmt find(conn_->raw(), "SELECT id FROM payees WHERE name = ?");
    find.text(1, std::string(name));
    if (find.row()) return sqlite3_column_int64(find.s, 0);
    Stmt add(conn_->raw(), "INSERT INTO payees (name) VALUES (?)");
    add.text(1, std::string(name));
    add.row();
    return sqlite3_last_insert_rowid(conn_->raw());
}

int64_t TempDataFile::add_transaction(const Txn& txn) {
    std::optional<int64_t> payee_id;
    if (txn.payee) payee_id = payee(*txn.payee);
    Stmt st(conn_->raw(),
            "INSERT INTO transactions (account_id, date, amount, payee_id, import_fp, inv_id) VALUES (?, ?, ?, ?, ?, ?)");
    st.integer(1, txn.account);
    st.text(2, txn.date);
    st.integer(3, txn.amount);
    st.integer(4, payee_id);
    st.text(5, txn.import_fp);
    st.integer(6, txn.inv_id);
    st.row();
    return sqlite3_last_insert_rowid(conn_->raw());
}

}  // namespace brackwin::testing
