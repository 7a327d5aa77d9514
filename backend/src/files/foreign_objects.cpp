#include "files/foreign_objects.hpp"

#include <set>
#include <string>
#include <utility>

#include "db/shipped_schema.hpp"
#include "db/statement.hpp"

namespace brackwin::files {

namespace {

std::string refusal(const std::string& what) {
    return "This data file holds " + what +
           ", which Brackwin does not make; it could change your books unnoticed, so the file was not opened. "
           "Restore from the newest file in the .backups folder next to the data file.";
}

std::string missing(const db::StoredObject& object) {
    return "This data file lacks the " + object.type + " \"" + object.name + "\" that Brackwin makes on the table \"" +
           object.table +
           "\"; without it your books could go wrong unnoticed, so the file was not opened. Restore from the newest "
           "file in the .backups folder next to the data file.";
}

std::string lower_ascii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

Status refuse_foreign_objects(db::Connection& conn) {
    TRY_SET(found, db::main_schema_objects(conn.raw()));
    std::set<std::string> names;
    for (const auto& object : found) {
        names.insert(lower_ascii(object.name));
        const std::string article = object.type == "index" ? "an " : "a ";
        const std::string named = article + object.type + " named \"" + object.name + "\"";
        switch (db::match_shipped(object)) {
            case db::ShippedMatch::NotShipped:
                // A user's own tables and views are theirs; a trigger runs on the program's writes, and an index
                // on one of its tables decides which of them succeed (a UNIQUE one makes INSERT OR REPLACE delete
                // rows) and what each costs. SQLite's own automatic indexes have no text.
                if (object.type == "trigger") return error(refusal(named));
                if (object.type == "index" && !object.sql.empty() && db::is_shipped_table(object.table))
                    return error(refusal(named + " on its table \"" + object.table + "\""));
                break;
            case db::ShippedMatch::OtherType:
                return error(refusal(named + " in place of its own " + db::shipped_type(object.name)));
            case db::ShippedMatch::OtherText:
                return error(refusal(named));
            case db::ShippedMatch::Same:
                break;
        }
    }
    // What the program's writes rely on (a UNIQUE index, the cached balance's triggers) must be there on every
    // table of the program's that the file holds, as the file's schema version left them.
    TRY_SET(version, db::query_i64(conn.raw(), "PRAGMA main.user_version"));
    for (const auto& guard : db::shipped_guards(version))
        if (names.contains(lower_ascii(guard.table)) && !names.contains(lower_ascii(guard.name)))
            return error(missing(guard));
    return {};
}

}  // namespace brackwin::files
