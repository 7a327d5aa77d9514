#include "db/shipped_schema.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "base/text.hpp"
#include "db/connection.hpp"
#include "db/sql_tokens.hpp"
#include "db/statement.hpp"
#include "db/statements.hpp"
#include "schema/migrations.hpp"
#include "schema/schema.hpp"

namespace brackwin::db {

namespace {


struct ShippedName {
    std::string type;
    std::map<std::string, std::string> texts;  // normalised -> the text as the program made it
};
using Names = std::map<std::string, ShippedName>;
struct Catalogue {
    Names names;  // under every version
    // By schema version (from 1): the objects a file at that version holds, and its indexes and triggers.
    std::vector<Names> at;
    std::vector<std::vector<StoredObject>> guards;
};

void add_object(Names& names, const StoredObject& object) {
    ShippedName& entry = names[text::ascii_lower(object.name)];
    entry.type = object.type;
    entry.texts.emplace(normalised_definition(object.sql), object.sql);
}

// Every definition the program has ever made under each name, and the ones a file at each version holds:
// the newest schema as one script, and the schema after each shipped migration, since a file opened before
// the page migrates it is still at an older version.
const Catalogue& catalogue() {
    static const Catalogue built = [] {
        Catalogue out;
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX;
        if (auto stepwise = Connection::open(":memory:", flags)) {
            for (const auto& script : schema::shipped_migrations()) {
                if (!conn_execute_batch(**stepwise, script)) break;
                auto listed = main_schema_objects((*stepwise)->raw());
                if (!listed) break;
                Names& now = out.at.emplace_back();
                std::vector<StoredObject>& guards = out.guards.emplace_back();
                for (const auto& object : *listed) {
                    add_object(now, object);
                    add_object(out.names, object);
                    if ((object.type == "index" || object.type == "trigger") && !object.sql.empty())
                        guards.push_back(object);
                }
            }
        }
        if (auto fresh = Connection::open(":memory:", flags); fresh && conn_execute_batch(**fresh, schema::kSchemaSql)) {
            auto listed = main_schema_objects((*fresh)->raw());
            auto version = query_i64((*fresh)->raw(), "PRAGMA user_version");
            if (listed && version && *version >= 1 && !out.at.empty()) {
                Names& same = out.at[static_cast<size_t>(std::min<int64_t>(*version, std::ssize(out.at))) - 1];
                for (const auto& object : *listed) {
                    add_object(same, object);
                    add_object(out.names, object);
                }
            }
        }
        return out;
    }();
    return built;
}

// The objects a file at `version` holds; below version 1, those of every version (the page's first
// migration refuses a file that already has any of them).
const Names& names_at(int64_t version) {
    const Catalogue& all = catalogue();
    if (version < 1 || all.at.empty()) return all.names;
    return all.at[static_cast<size_t>(std::min<int64_t>(version, std::ssize(all.at))) - 1];
}

}  // namespace

Result<std::vector<StoredObject>> main_schema_objects(sqlite3* db) {
    TRY_SET(stmt, prepare(db, "SELECT name, type, sql, tbl_name FROM main.sqlite_master"));
    std::vector<StoredObject> out;
    TRY(each_row(stmt.get(), [&](sqlite3_stmt* row) {
        out.push_back(StoredObject{std::string(column_text(row, 0)), std::string(column_text(row, 1)),
                                   std::string(column_text(row, 2)), std::string(column_text(row, 3))});
    }));
    return out;
}

std::string normalised_definition(std::string_view sql) { return sql_token_key(sql); }

ShippedMatch match_shipped(const StoredObject& object, int64_t version) {
    const Names& shipped = names_at(version);
    auto own = shipped.find(text::ascii_lower(object.name));
    if (own == shipped.end()) return ShippedMatch::NotShipped;
    if (own->second.type != object.type) return ShippedMatch::OtherType;
    if (!own->second.texts.contains(normalised_definition(object.sql))) return ShippedMatch::OtherText;
    return ShippedMatch::Same;
}

std::string shipped_type(std::string_view name, int64_t version) {
    const Names& shipped = names_at(version);
    auto own = shipped.find(text::ascii_lower(name));
    return own == shipped.end() ? std::string() : own->second.type;
}

bool is_shipped_table(std::string_view name) { return shipped_type(name) == "table"; }

std::vector<StoredObject> shipped_guards(int64_t version) {
    const auto& guards = catalogue().guards;
    if (version < 1 || guards.empty()) return {};
    // A file from a newer program is held to the newest objects this one knows.
    return guards[static_cast<size_t>(std::min<int64_t>(version, static_cast<int64_t>(guards.size())) - 1)];
}

Result<std::string> own_definition(sqlite3* db, std::string_view name) {
    TRY_SET(stmt, prepare(db, "SELECT sql FROM main.sqlite_master WHERE name = ?1"));
    bind_text(stmt.get(), 1, name);
    TRY_SET(row, step(stmt.get()));
    const std::string quoted = quoted_identifier(name);
    if (!row) return error("The data file has no " + quoted + ", which Brackwin needs here.");
    const std::string stored(column_text(stmt.get(), 0));
    const auto& shipped = catalogue().names;
    if (auto own = shipped.find(text::ascii_lower(name)); own != shipped.end()) {
        if (auto text = own->second.texts.find(normalised_definition(stored)); text != own->second.texts.end())
            return text->second;
    }
    return error("The data file's definition of " + quoted + " is not Brackwin's own, so Brackwin will not use it.");
}

Status run_one(sqlite3* db, std::string_view sql) {
    const char* tail = nullptr;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK)
        return error(sqlite3_errmsg(db));
    Statement stmt(raw);
    std::string_view rest(tail, static_cast<size_t>(sql.data() + sql.size() - tail));
    while (!rest.empty()) {
        sqlite3_stmt* extra = nullptr;
        const char* next = nullptr;
        if (sqlite3_prepare_v2(db, rest.data(), static_cast<int>(rest.size()), &extra, &next) != SQLITE_OK)
            return error(sqlite3_errmsg(db));
        if (extra) {
            sqlite3_finalize(extra);
            return error(std::string(kMultipleStatements));
        }
        if (next == rest.data()) break;
        rest = std::string_view(next, static_cast<size_t>(rest.data() + rest.size() - next));
    }
    if (!stmt) return {};
    return run(stmt.get());
}

}  // namespace brackwin::db
