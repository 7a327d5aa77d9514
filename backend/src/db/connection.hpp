// One SQLite connection with its statement cache and the page-SQL authorizer.
// The connection is opened without SQLite's own mutex: whoever holds the
// DbState connection lock is its only user.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

#include "base/result.hpp"
#include "db/statement_cache.hpp"
#include "sql_guard/authorizer.hpp"

namespace brackwin::db {

class Connection {
public:
    // Opens `path` with `flags`, then switches on the defensive setting and keeps
    // extension loading off. On failure the message is SQLite's text.
    static Result<std::unique_ptr<Connection>> open(const std::string& path, int flags);

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    sqlite3* raw() const { return db_; }
    StatementCache& cache() { return cache_; }
    sql_guard::Authorizer& authorizer() { return *authorizer_; }

private:
    explicit Connection(sqlite3* db);

    sqlite3* db_;
    StatementCache cache_;
    std::unique_ptr<sql_guard::Authorizer> authorizer_;
};

}  // namespace brackwin::db
