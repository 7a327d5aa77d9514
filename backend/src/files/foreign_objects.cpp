#include "files/foreign_objects.hpp"

#include <set>
#include <string>
#include <utility>

#include "base/text.hpp"
#include "db/shipped_schema.hpp"
#include "db/statement.hpp"

namespace brackwin::files {

namespace {

// A changed or missing object of the program's: backups made before the change have it as it should be.
constexpr std::string_view kRestoreEarlier =
    "Restore a backup made before the change, from the .backups folder next to the data file.";

std::string refusal(const std::string& what, std::string_view advice = kRestoreEarlier) {
    return "This data file holds " + what +
           ", which Brackwin does not make; it could change your books unnoticed, so the file was not opened. " +
           std::string(advice);
}

// An object of the file's own: every backup made since it came holds it too, so what helps is removing it.
std::string stray(const db::StoredObject& object, const std::string& what) {
    std::string type = object.type;
    for (auto& c : type) c = static_cast<char>(c - 'a' + 'A');
    return refusal(what, "Backups made since it came hold it too: remove it with an SQLite tool (DROP " + type + " " +
                             db::quoted_identifier(object.name) + "), then open the file again.");
}

std::string missing(const db::StoredObject& object) {
    return "This data file lacks the " + object.type + " \"" + object.name + "\" that Brackwin makes on the table \"" +
           object.table + "\"; without it your books could go wrong unnoticed, so the file was not opened. " +
           std::string(kRestoreEarlier);
}


}  // namespace

Status refuse_foreign_objects(db::Connection& conn) {
    TRY_SET(found, db::main_schema_objects(conn.raw()));
    TRY_SET(version, db::query_i64(conn.raw(), "PRAGMA main.user_version"));
    std::set<std::string> names;
    for (const auto& object : found) {
        names.insert(text::ascii_lower(object.name));
        const std::string article = object.type == "index" ? "an " : "a ";
        const std::string named = article + object.type + " named \"" + object.name + "\"";
        switch (db::match_shipped(object, version)) {
            case db::ShippedMatch::NotShipped:
                // A user's own tables and views are theirs; a trigger runs on the program's writes, and an index
                // on one of its tables decides which of them succeed (a UNIQUE one makes INSERT OR REPLACE delete
                // rows) and what each costs. SQLite's own automatic indexes have no text.
                if (object.type == "trigger") return error(stray(object, named));
                if (object.type == "index" && !object.sql.empty() && db::is_shipped_table(object.table))
                    return error(stray(object, named + " on its table \"" + object.table + "\""));
                break;
            case db::ShippedMatch::OtherType:
                return error(refusal(named + " in place of its own " + db::shipped_type(object.name, version)));
            case db::ShippedMatch::OtherText:
                // Also an object of the program's as another schema version made it: the page's next
                // migrations would not fit it, and writes would fail or miss a column.
                return error(refusal(named + " (at schema version " + std::to_string(version) + ")"));
            case db::ShippedMatch::Same:
                break;
        }
    }
    // What the program's writes rely on (a UNIQUE index, the cached balance's triggers) must be there on every
    // table of the program's that the file holds, as the file's schema version left them.
    for (const auto& guard : db::shipped_guards(version))
        if (names.contains(text::ascii_lower(guard.table)) && !names.contains(text::ascii_lower(guard.name)))
            return error(missing(guard));
    return {};
}

}  // namespace brackwin::files
