// One SQLite connection with its statement cache and the page-SQL authorizer.
// The connection is opened without SQLite's own mutex: whoever holds the
// DbState connection lock is its only user.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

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

    // Read-only connections to the same file for reads sent together (reads_together), kept
    // open so that their view of the file stays warm; only the holder of this connection's
    // lock touches them. An idle one still keeps the file from leaving WAL mode, so whatever
    // switches the journal closes them first. They close before this connection does, which
    // is then the last and tidies the WAL away.
    std::vector<std::unique_ptr<Connection>>& readers() { return readers_; }
    void close_readers() { readers_.clear(); }

private:
    explicit Connection(sqlite3* db);

    sqlite3* db_;
    StatementCache cache_;
    std::unique_ptr<sql_guard::Authorizer> authorizer_;
    std::vector<std::unique_ptr<Connection>> readers_;
};

}  // namespace brackwin::db
