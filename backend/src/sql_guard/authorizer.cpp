#include "sql_guard/authorizer.hpp"

#include <strings.h>

#include <string_view>

namespace brackwin::sql_guard {

namespace {

bool same(const char* a, std::string_view b) {
    return a && std::string_view(a).size() == b.size() && strncasecmp(a, b.data(), b.size()) == 0;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Whether the action changes the main database: its rows, its schema, or a
// setting stored in the file.
bool writes_file(int action, const char* a1, const char* a2, const char* db) {
    switch (action) {
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE:
            // A temporary trigger on a table of the file is reported as a change to the
            // file's schema table; a real schema change has its own code below.
            if (same(a1, "sqlite_master") || same(a1, "sqlite_schema")) return false;
            return same(db, "main");
        case SQLITE_CREATE_TABLE:
        case SQLITE_CREATE_INDEX:
        case SQLITE_CREATE_TRIGGER:
        case SQLITE_CREATE_VIEW:
        case SQLITE_CREATE_VTABLE:
        case SQLITE_DROP_TABLE:
        case SQLITE_DROP_INDEX:
        case SQLITE_DROP_TRIGGER:
        case SQLITE_DROP_VIEW:
        case SQLITE_DROP_VTABLE:
        case SQLITE_REINDEX:
        case SQLITE_ANALYZE:
            return same(db, "main");
        case SQLITE_ALTER_TABLE:
            return same(a1, "main");
        case SQLITE_PRAGMA:
            // A setting with a value that lives in the file, or a checkpoint, which copies into it.
            if (db != nullptr && !same(db, "main")) return false;
            if (same(a1, "wal_checkpoint") || same(a1, "incremental_vacuum")) return true;
            for (const char* name : {"user_version", "application_id", "schema_version", "journal_mode", "page_size",
                                     "auto_vacuum"})
                if (same(a1, name) && a2 != nullptr) return true;
            return false;
        default:
            return false;
    }
}

}  // namespace

Authorizer::Authorizer(sqlite3* db) : db_(db) { sqlite3_set_authorizer(db_, &Authorizer::callback, this); }

Authorizer::~Authorizer() { sqlite3_set_authorizer(db_, nullptr, nullptr); }

int Authorizer::callback(void* self, int action, const char* a1, const char* a2, const char* db,
                         const char* trigger) {
    auto* me = static_cast<Authorizer*>(self);
    if (me->held_ && writes_file(action, a1, a2, db)) {
        me->refusal_ = std::string(kHeldForCheck);
        return SQLITE_DENY;
    }
    if (me->active_) return me->decide(me->mode_, action, a1, a2, db);
    // The back end's own statements are trusted, but a trigger they fire may be
    // the page's (a temporary one): its body is held to the page's rules.
    if (trigger == nullptr) return SQLITE_OK;
    me->refusal_.reset();
    return me->decide(Mode::Normal, action, a1, a2, db);
}

int Authorizer::deny(std::string text) {
    if (!refusal_) refusal_ = std::move(text);
    return SQLITE_DENY;
}

int Authorizer::decide(Mode mode, int action, const char* a1, const char* a2, const char* db) {
    const bool migration = mode == Mode::Migration;
    switch (action) {
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE:
            if (same(db, "qm")) return deny(std::string(kQmReadOnly));
            if (same(a1, "meta") && same(db, "main")) return deny(std::string(kMetaRefusal));
            return SQLITE_OK;

        case SQLITE_CREATE_TABLE:
        case SQLITE_CREATE_INDEX:
        case SQLITE_CREATE_TRIGGER:
        case SQLITE_CREATE_VIEW:
        case SQLITE_CREATE_VTABLE:
            if (same(db, "qm")) return deny(std::string(kQmReadOnly));
            if (migration) return SQLITE_OK;
            return deny("SQL rejected: CREATE is only allowed during migrations or for TEMP objects");
        case SQLITE_ALTER_TABLE:
            // The schema's name comes first here.
            if (same(a1, "qm")) return deny(std::string(kQmReadOnly));
            if (migration) return SQLITE_OK;
            return deny("SQL rejected: ALTER is only allowed during migrations");
        case SQLITE_DROP_INDEX:
            if (migration) return SQLITE_OK;
            return deny("SQL rejected: DROP is not allowed");
        case SQLITE_DROP_TABLE:
        case SQLITE_DROP_TRIGGER:
        case SQLITE_DROP_VIEW:
        case SQLITE_DROP_VTABLE:
            return deny("SQL rejected: DROP is not allowed");
        case SQLITE_REINDEX:
            // CREATE INDEX fills the new index under this code; a REINDEX statement
            // itself never gets here, the word rules refuse it in every mode.
            if (migration || same(db, "temp")) return SQLITE_OK;
            return deny("SQL rejected: REINDEX is not allowed");
        case SQLITE_ANALYZE:
            return deny("SQL rejected: statement type ANALYZE is not allowed");

        case SQLITE_ATTACH:
            // Only "ATTACH DATABASE ? AS qm" passes the word rules; its file name is a
            // bound parameter, which SQLite reports as no text.
            if (a1 == nullptr) return SQLITE_OK;
            return deny(std::string(kAttachRefusal));
        case SQLITE_DETACH:
            if (same(a1, "qm")) return SQLITE_OK;
            return deny("SQL rejected: only DETACH qm is allowed");

        case SQLITE_FUNCTION:
            if (same(a2, "load_extension")) return deny("SQL rejected: load_extension is not allowed");
            // These hand out or take raw pointers: fts3_tokenizer answers a library
            // address and installs one, and a table made afterwards calls through it.
            for (const char* name : {"fts3_tokenizer", "fts5"})
                if (same(a2, name)) return deny("SQL rejected: " + std::string(name) + " is not allowed");
            return SQLITE_OK;

        case SQLITE_PRAGMA: {
            // Pragmas act while they are compiled, so EXPLAIN PRAGMA must be held
            // to the same allow list as PRAGMA itself.
            std::string text = "PRAGMA " + upper(a1 ? a1 : "");
            if (a2) text += " = " + upper(a2);
            // Reading qm's settings is fine; setting any of them writes the attached file.
            if (a2 && same(db, "qm")) return deny(std::string(kQmReadOnly));
            auto verdict = guard_sql_pragma(text);
            if (!verdict) return deny(verdict.error());
            return SQLITE_OK;
        }
        default:
            return SQLITE_OK;
    }
}

}  // namespace brackwin::sql_guard
