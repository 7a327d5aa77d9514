// The connection's cache of prepared statements that are not in use. A statement
// is taken out while it runs and put back afterwards (reset, bindings cleared);
// putting back one more than the capacity finalizes the one put back longest ago.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

namespace brackwin::db {

class StatementCache {
public:
    static constexpr size_t kCapacity = 16;

    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() { clear(); }

    // Removes and returns the idle statement stored under `key`, or nullptr.
    sqlite3_stmt* take(std::string_view key);
    void put_back(std::string key, sqlite3_stmt* stmt);
    void clear();
    size_t size() const { return idle_.size(); }

private:
    struct Entry {
        std::string key;
        sqlite3_stmt* stmt;
    };
    std::vector<Entry> idle_;  // oldest put-back first
};

}  // namespace brackwin::db
