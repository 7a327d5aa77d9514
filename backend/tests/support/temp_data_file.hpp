// A data file on disk for tests and benchmarks: made from the embedded schema
// script, filled through small helpers, and removed with its journal files
// when the object dies.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.hpp"

namespace brackwin::testing {

// The rows of a query as text: columns joined by "|", rows by line feeds, NULL as
// "NULL"; a statement SQLite refuses answers its error text instead.
std::string query_text(sqlite3* db, const std::string& sql);

class TempDataFile {
public:
    // `schema` false leaves the file empty (no tables at all).
    explicit TempDataFile(bool schema = true);
    ~TempDataFile();
    TempDataFile(const TempDataFile&) = delete;
    TempDataFile& operator=(const TempDataFile&) = delete;

    const std::string& path() const { return path_; }
    db::Connection& conn() { return *conn_; }

    // Runs SQL text; a failure ends the program (a broken fixture, not a result).
    void exec(std::string_view sql);
    int64_t add_account(std::string_view name, std::string_view type = "checking");
    // The payee of that name (compared as the data file does), made when missing.
    int64_t payee(std::string_view name);
    struct Txn {
        int64_t account = 0;
        std::string date;
        int64_t amount = 0;
        std::optional<std::string> payee;
        std::optional<std::string> import_fp;
        std::optional<int64_t> inv_id;
    };
    int64_t add_transaction(const Txn& txn);

private:
    std::string path_;
    std::unique_ptr<db::Connection> conn_;
};

}  // namespace brackwin::testing
