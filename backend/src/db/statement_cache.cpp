#include "db/statement_cache.hpp"

namespace brackwin::db {

sqlite3_stmt* StatementCache::take(std::string_view key) {
    for (auto it = idle_.begin(); it != idle_.end(); ++it) {
        if (it->key == key) {
            sqlite3_stmt* stmt = it->stmt;
            idle_.erase(it);
            return stmt;
        }
    }
    return nullptr;
}

void StatementCache::put_back(std::string key, sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    idle_.push_back(Entry{std::move(key), stmt});
    if (idle_.size() > kCapacity) {
        sqlite3_finalize(idle_.front().stmt);
        idle_.erase(idle_.begin());
    }
}

void StatementCache::clear() {
    for (auto& e : idle_) sqlite3_finalize(e.stmt);
    idle_.clear();
}

}  // namespace brackwin::db
