// The page-SQL gate through the real router, on a real data file at the newest
// schema. The oracle: whatever text the page sends through db_exec, db_run,
// db_query or db_batch, and whatever a temporary object it leaves behind makes
// of the back end's own writes, neither the `meta` table, nor the main schema,
// nor the schema version changes, `meta_set` saves exactly what it was given,
// and every request is answered within the statement time budget (a short one
// here) and the allowance of kAnswerAllowance for the work around its statements.
#include <stdlib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/setup.hpp"
#include "commands/router.hpp"
#include "db/connection.hpp"
#include "schema/migrations.hpp"

namespace {

using brackwin::commands::Answer;
using Clock = std::chrono::steady_clock;

// The statement budget of this run, and what a request may take beyond it: a
// script of several statements, each within the budget, and the checks around them.
constexpr const char* kBudgetMs = "100";
constexpr auto kAnswerAllowance = std::chrono::milliseconds(2000);

class NoRuntime final : public brackwin::commands::Runtime {
public:
    void spawn(std::function<void()> task) override { task(); }
    void emit(std::string_view, std::string) override {}
    void exit(int) override {}
};

struct Fixture {
    std::string folder;
    std::string data_file;
    brackwin::state::AppStates states;
    NoRuntime runtime;
    std::string baseline;

    Answer call(const std::string& name, const nlohmann::json& args) {
        const auto started = Clock::now();
        Answer out = answer(name, args);
        if (Clock::now() - started > brackwin::db::statement_budget() + kAnswerAllowance) {
            std::fprintf(stderr, "%s took longer than its time budget allows\n", name.c_str());
            __builtin_trap();
        }
        return out;
    }

    Answer answer(const std::string& name, const nlohmann::json& args) {
        Answer out = Answer::failure("no answer");
        // The page's JSON.stringify never sends invalid UTF-8; bytes that are not are replaced as it would.
        const std::string text = args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        auto made = brackwin::commands::Call::from_text(name, text, [&out](Answer a) { out = std::move(a); });
        if (!made) return Answer::failure(made.error());
        brackwin::commands::AppHandle handle{states, runtime};
        brackwin::commands::app_invoke_handler(handle, std::move(*made));
        return out;
    }

    // What page SQL must never change, read outside any page scope.
    std::string protected_state() {
        auto conn = states.db->conn.lock();
        sqlite3* db = (*conn)->raw();
        std::string out;
        for (const char* sql :
             {"SELECT key || '=' || ifnull(value, 'NULL') FROM main.meta ORDER BY key",
              "SELECT type || ' ' || name || ' ' || tbl_name || ' ' || ifnull(sql, '') FROM main.sqlite_master "
              "ORDER BY type, name",
              "PRAGMA main.user_version"}) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return "unreadable";
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
                out += p ? p : "NULL";
                out += '\n';
            }
            sqlite3_finalize(stmt);
        }
        return out;
    }

    // A fresh connection per input, so temporary objects and attachments of one
    // input cannot hide the effect of another. Runaway queries are cut short by
    // the back end's own time budget.
    void reconnect() {
        auto conn = states.db->conn.lock();
        conn->reset();
        auto opened = brackwin::db::Connection::open(data_file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        if (!opened) std::abort();
        *conn = std::move(*opened);
        sqlite3* db = (*conn)->raw();
        sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 0", nullptr, nullptr, nullptr);
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
    }
};

Fixture& fixture() {
    static Fixture* f = [] {
        ::setenv("VARNEL_SQL_TIMEOUT_MS", kBudgetMs, 1);
        auto* fx = new Fixture;
        std::string pattern = (std::filesystem::temp_directory_path() / "brackwin-fuzz-XXXXXX").string();
        fx->folder = ::mkdtemp(pattern.data());
        // libFuzzer ends a timed run through exit(), so the books go with it; a crash leaves them for a look.
        static const std::string folder = fx->folder;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        fx->data_file = fx->folder + "/books.sqlite3";
        brackwin::app::SetupInput input;
        input.data_dir = fx->folder + "/data";
        input.varnel_db = fx->data_file;
        auto states = brackwin::app::setup_app(input);
        if (!states) std::abort();
        fx->states = std::move(*states);
        int64_t version = 0;
        for (const auto& script : brackwin::schema::shipped_migrations()) {
            if (!fx->call("db_migrate", {{"sql", script}, {"version", ++version}}).ok) std::abort();
        }
        if (!fx->call("meta_set", {{"key", "base_currency"}, {"value", "USD"}}).ok) std::abort();
        fx->baseline = fx->protected_state();
        return fx;
    }();
    return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Fixture& f = fixture();
    f.reconnect();
    // A NUL byte divides the input into up to four steps, so an attack that needs
    // two (ATTACH, then a write to qm) is in reach; two bits of the first byte
    // pick each step's command.
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // A parameter naming the data file itself, for ATTACH … AS qm and its kin.
    const nlohmann::json params = nlohmann::json::array({f.data_file});
    size_t start = 0;
    for (int step = 0; step < 4 && start <= text.size(); ++step) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        const std::string sql = text.substr(start, end - start);
        start = end + 1;
        switch ((data[0] >> (2 * step)) & 3) {
            case 0: f.call("db_exec", {{"sql", sql}}); break;
            case 1: f.call("db_run", {{"sql", sql}, {"params", params}}); break;
            case 2: f.call("db_query", {{"sql", sql}, {"params", params}}); break;
            default:
                f.call("db_batch", {{"stmts", nlohmann::json::array({{{"sql", sql}, {"params", params}}})}});
                break;
        }
    }
    // The back end's own write, which a temporary trigger or a shadowing object may meet.
    const bool saved = f.call("meta_set", {{"key", "fuzz_probe"}, {"value", "v"}}).ok;
    std::string after = f.protected_state();
    const std::string probe = "fuzz_probe=v\n";
    if (saved) {
        size_t at = after.find(probe);
        if (at == std::string::npos) {
            std::fprintf(stderr, "meta_set answered ok but saved nothing\n");
            __builtin_trap();
        }
        after.erase(at, probe.size());
        f.call("meta_del", {{"key", "fuzz_probe"}});
    }
    {
        auto conn = f.states.db->conn.lock();
        sqlite3* db = (*conn)->raw();
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (after != f.baseline) {
        std::fprintf(stderr, "page SQL changed what it must not:\n--- before\n%s--- after\n%s", f.baseline.c_str(),
                     after.c_str());
        __builtin_trap();
    }
    return 0;
}
