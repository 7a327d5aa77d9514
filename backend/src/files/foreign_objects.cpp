#include "files/foreign_objects.hpp"

#include <map>
#include <string>
#include <utility>

#include "schema/schema.hpp"

namespace brackwin::files {

namespace {

struct ShippedObject {
    std::string name;  // as stored
    std::string type;
    std::string sql;
};

using ObjectList = std::map<std::string, ShippedObject>;

// Every object of the main schema: name -> type and stored definition.
Result<ObjectList> main_objects(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, type, sql FROM main.sqlite_master", -1, &stmt, nullptr) != SQLITE_OK)
        return error(sqlite3_errmsg(db));
    ObjectList out;
    auto column = [stmt](int i) {
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt, i))) : std::string();
    };
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        // SQLite matches names without regard to ASCII case, so "META" takes the place of "meta".
        std::string stored = column(0);
        std::string name = stored;
        for (auto& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out[name] = ShippedObject{stored, column(1), column(2)};
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return error(sqlite3_errmsg(db));
    return out;
}

// The objects the newest schema holds, read once from the embedded script.
const ObjectList& shipped_objects() {
    static const ObjectList objects = [] {
        sqlite3* db = nullptr;
        ObjectList out;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, std::string(schema::kSchemaSql).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
            if (auto listed = main_objects(db)) out = std::move(*listed);
        }
        sqlite3_close_v2(db);
        return out;
    }();
    return objects;
}

std::string refusal(const std::string& what) {
    return "This data file holds " + what +
           ", which Brackwin does not make; it could change your books unnoticed, so the file was not opened. "
           "Restore from the newest file in the .backups folder next to the data file.";
}

}  // namespace

Status refuse_foreign_objects(db::Connection& conn) {
    auto found = main_objects(conn.raw());
    if (!found) return std::move(found).take_error();
    const ObjectList& shipped = shipped_objects();
    for (const auto& [key, object] : *found) {
        const std::string& name = object.name;
        auto own = shipped.find(key);
        if (object.type == "trigger") {
            // A trigger of an older schema keeps its name and text in every later one.
            if (own == shipped.end() || own->second.type != "trigger" || own->second.sql != object.sql)
                return error(refusal("a trigger named \"" + name + "\""));
        } else if (own != shipped.end() && own->second.type != object.type) {
            return error(refusal("a " + object.type + " named \"" + name + "\" in place of its own " + own->second.type));
        }
    }
    return {};
}

}  // namespace brackwin::files
