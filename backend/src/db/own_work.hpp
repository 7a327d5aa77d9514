// The one way into the program's own work on the shared connection: the bulk
// commit, the undo of an import, the shipped migrations, staging. That work
// runs without the page's time budget and trusts what it reads, so nothing the
// page made on the connection may act inside it:
//   - every temporary trigger is set aside (dropped) on entry and made again on
//     leaving, in its stored order; the undo journal's own triggers are among
//     them, so the program's bulk writes leave no journal rows of their own;
//   - a temporary table or view named as a table of the file's (or one the
//     program's migrations make) is refused: the program's unqualified names
//     would read it in the file's place, and it cannot be set aside without
//     losing what it holds.
// A command that adds work of the program's own enters here; no command sets
// anything aside by hand.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace brackwin::db {

class Connection;

class OwnWork {
public:
    // `work` names what was not started ("the import", "the undo", ...).
    [[nodiscard]] static Result<OwnWork> enter(Connection& conn, std::string_view work);

    OwnWork(OwnWork&& other) noexcept;
    OwnWork& operator=(OwnWork&&) = delete;
    OwnWork(const OwnWork&) = delete;
    OwnWork& operator=(const OwnWork&) = delete;
    // Leaves if the caller did not: a trigger lost there is at least not lost silently on the next entry.
    ~OwnWork();

    // Makes every trigger set aside again, each even when another fails; answers the first failure,
    // "The temporary trigger {name} could not be re-created: {SQLite's text}". Later calls do nothing.
    Status leave();

private:
    explicit OwnWork(Connection& conn) : conn_(&conn) {}

    Connection* conn_;
    std::vector<std::pair<std::string, std::string>> triggers_;  // (name, stored definition), dropped
};

// The stored definition of a temporary trigger, made to create it as temporary again.
std::string temp_trigger_sql(std::string_view definition);

// Refuses work of the back end's own while a temporary table or view of the
// page's hides a table of the file (or one the migrations make) by its name.
Status refuse_hidden_tables(Connection& conn, std::string_view work);

}  // namespace brackwin::db
