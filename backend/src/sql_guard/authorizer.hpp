// SQLite's authorizer behind the word rules of the guard. While page SQL is
// prepared, it refuses whatever the guard refuses however the SQL spells it:
// writes to the data file's `meta` table, schema changes outside migrations
// (temporary objects excepted), attaching anything but a bound file name,
// detaching anything but `qm`, any write to the attached `qm` database, functions
// that pass raw pointers, extension loading and pragmas off the allow list. The
// bodies of triggers are held to the page's rules even when a statement of the
// back end's own fires them, since the page can make temporary triggers.
// A refusal is remembered so the command answers the guard's own text instead of
// SQLite's "not authorized".
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>

#include "sql_guard/guard.hpp"

namespace brackwin::sql_guard {

class Authorizer {
public:
    explicit Authorizer(sqlite3* db);
    ~Authorizer();
    Authorizer(const Authorizer&) = delete;
    Authorizer& operator=(const Authorizer&) = delete;

    // While held, nothing may change the data file (the main database): each such
    // statement is refused as it is prepared, the back end's own included, with
    // kHeldForCheck. Temporary objects (the undo journal's) are not the file.
    // Set by the holder of the connection lock.
    void hold_file_writes(bool held) { held_ = held; }
    bool file_writes_held() const { return held_; }

    // The guard's text for the most recent refusal while page SQL was active.
    const std::optional<std::string>& refusal() const { return refusal_; }

    // Page SQL is checked only inside such a scope; the back end's own fixed
    // statements (meta commands, bulk inserts, open-time work) run outside it.
    class PageScope {
    public:
        PageScope(Authorizer& a, Mode mode) : a_(a) {
            a_.active_ = true;
            a_.mode_ = mode;
            a_.refusal_.reset();
        }
        ~PageScope() { a_.active_ = false; }
        PageScope(const PageScope&) = delete;
        PageScope& operator=(const PageScope&) = delete;

    private:
        Authorizer& a_;
    };

private:
    static int callback(void* self, int action, const char* a1, const char* a2, const char* db,
                        const char* trigger);
    int decide(Mode mode, int action, const char* a1, const char* a2, const char* db);
    int deny(std::string text);

    sqlite3* db_;
    bool active_ = false;
    bool held_ = false;
    Mode mode_ = Mode::Normal;
    std::optional<std::string> refusal_;
};

}  // namespace brackwin::sql_guard
