// The schema objects the program ships, as every version of its migrations
// leaves them, and the stored definitions of a data file held against them.
// A data file's schema text is input like any other: it is compared, never
// run; what the back end re-creates (indexes, triggers, shard tables) it builds
// from its own copy of the definition the file's text matched.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace brackwin::db {

// One object of a main schema as SQLite stores it.
struct StoredObject {
    std::string name;
    std::string type;
    std::string sql;  // empty for objects SQLite makes without a text (automatic indexes)
    std::string table;  // the table an index or trigger belongs to; a table's or view's own name
};

// Every object of `db`'s main schema, in storage order.
Result<std::vector<StoredObject>> main_schema_objects(sqlite3* db);

// The one form two definitions are compared in: the tokens SQLite reads from
// the text (sql_tokens.hpp), comments among them, without the blanks between.
std::string normalised_definition(std::string_view sql);

enum class ShippedMatch { NotShipped, OtherType, OtherText, Same };
// How a stored object stands against the program's objects of the same name
// (names compared without regard to ASCII case, as SQLite does) in a file at
// schema `version`: only the definitions that version holds count, so a table
// of an earlier version (lacking a column added since) is not taken for the
// current one. Above the newest version, the newest objects count; below 1,
// those of any version.
ShippedMatch match_shipped(const StoredObject& object, int64_t version);
// The type of the program's object of that name at `version` ("" when it has none;
// by default, at any version).
std::string shipped_type(std::string_view name, int64_t version = 0);
// Whether the program ships a table of that name at any version.
bool is_shipped_table(std::string_view name);
// The indexes and triggers the program's migrations leave in a file at schema
// `version` (none below 1; the newest ones above the newest version).
std::vector<StoredObject> shipped_guards(int64_t version);

// The program's own text of the object `name` in `db`'s main schema: the shipped
// definition that the file's stored one matches. Fails when the file has no such
// object or its text is not one the program ships.
Result<std::string> own_definition(sqlite3* db, std::string_view name);

// Prepares and runs exactly one statement; a text holding more is refused
// before anything runs.
Status run_one(sqlite3* db, std::string_view sql);

}  // namespace brackwin::db
