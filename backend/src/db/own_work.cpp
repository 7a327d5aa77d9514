#include "db/own_work.hpp"

#include "base/text.hpp"
#include "db/connection.hpp"
#include "db/shipped_schema.hpp"
#include "db/statement.hpp"

namespace brackwin::db {

std::string temp_trigger_sql(std::string_view definition) {
    auto trimmed = definition;
    while (size_t w = text::whitespace_length_at(trimmed)) trimmed.remove_prefix(w);
    if (trimmed.size() > 15 && text::ascii_lower(trimmed.substr(0, 15)) == "create trigger ")
        return "CREATE TEMP TRIGGER " + std::string(trimmed.substr(15));
    return std::string(trimmed);
}

Status refuse_hidden_tables(Connection& conn, std::string_view work) {
    // SQLite looks a name up in temp before main, as SQLite compares names: ASCII letters in any case.
    TRY_SET(found, prepare(conn.raw(), "SELECT t.type, t.name, lower(t.name) IN (SELECT lower(name) FROM "
                                       "main.sqlite_master) FROM temp.sqlite_master t WHERE t.type IN ('table', 'view')"));
    std::optional<std::pair<std::string, std::string>> hiding;
    TRY(each_row(found.get(), [&](sqlite3_stmt* row) {
        const std::string name(column_text(row, 1));
        if (!hiding && (sqlite3_column_int(row, 2) != 0 || !shipped_type(name).empty()))
            hiding.emplace(std::string(column_text(row, 0)), name);
    }));
    if (!hiding) return {};
    return error("A temporary " + hiding->first + " named \"" + hiding->second + "\" hides the data file's own, so " +
                 std::string(work) + " was not started. Reload the page and try again.");
}

Result<OwnWork> OwnWork::enter(Connection& conn, std::string_view work) {
    TRY(refuse_hidden_tables(conn, work));
    OwnWork own(conn);
    TRY_SET(triggers, query_text_pairs(conn.raw(), "SELECT name, sql FROM temp.sqlite_master WHERE type = 'trigger'"));
    for (auto& def : triggers) {
        // What was dropped so far comes back as `own` is destroyed on the way out.
        TRY(exec(conn.raw(), "DROP TRIGGER temp." + quoted_identifier(def.first)));
        own.triggers_.push_back(std::move(def));
    }
    return own;
}

OwnWork::OwnWork(OwnWork&& other) noexcept : conn_(other.conn_), triggers_(std::move(other.triggers_)) {
    other.triggers_.clear();
}

OwnWork::~OwnWork() { (void)leave(); }

Status OwnWork::leave() {
    Status first;
    for (const auto& [name, sql] : triggers_)
        if (auto made = exec(conn_->raw(), temp_trigger_sql(sql)); !made && first)
            first = error("The temporary trigger " + name + " could not be re-created: " + made.error());
    triggers_.clear();
    return first;
}

}  // namespace brackwin::db
