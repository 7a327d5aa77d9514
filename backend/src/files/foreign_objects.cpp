#include "files/foreign_objects.hpp"

#include <string>
#include <utility>

#include "db/shipped_schema.hpp"

namespace brackwin::files {

namespace {

std::string refusal(const std::string& what) {
    return "This data file holds " + what +
           ", which Brackwin does not make; it could change your books unnoticed, so the file was not opened. "
           "Restore from the newest file in the .backups folder next to the data file.";
}

}  // namespace

Status refuse_foreign_objects(db::Connection& conn) {
    TRY_SET(found, db::main_schema_objects(conn.raw()));
    for (const auto& object : found) {
        const std::string named = "a " + object.type + " named \"" + object.name + "\"";
        switch (db::match_shipped(object)) {
            case db::ShippedMatch::NotShipped:
                // A user's own tables, views and indexes are theirs; a trigger runs on the program's writes.
                if (object.type == "trigger") return error(refusal(named));
                break;
            case db::ShippedMatch::OtherType:
                return error(refusal(named + " in place of its own " + db::shipped_type(object.name)));
            case db::ShippedMatch::OtherText:
                return error(refusal(named));
            case db::ShippedMatch::Same:
                break;
        }
    }
    return {};
}

}  // namespace brackwin::files
