#include "db/connection.hpp"

namespace brackwin::db {

Result<std::unique_ptr<Connection>> Connection::open(const std::string& path, int flags) {
    sqlite3* raw = nullptr;
    // Debian builds SQLite with URI names on for every open, so leaving out the URI
    // flag is not enough: a name starting "file:" is made an ordinary relative one.
    const bool uri_allowed = (flags & SQLITE_OPEN_URI) != 0;
    const std::string name = !uri_allowed && path.starts_with("file:") ? "./" + path : path;
    int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        sqlite3_close_v2(raw);
        return error(message);
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // The two-argument fts3_tokenizer takes a raw pointer; the authorizer refuses the
    // function too, but a build that allows it by default is closed here as well.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    return std::unique_ptr<Connection>(new Connection(raw));
}

Connection::Connection(sqlite3* db)
    : db_(db), authorizer_(std::make_unique<sql_guard::Authorizer>(db)) {}

Connection::~Connection() {
    readers_.clear();
    cache_.clear();
    authorizer_.reset();
    sqlite3_close_v2(db_);
}

}  // namespace brackwin::db
