#include "db/connection.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "db/page_functions.hpp"

namespace brackwin::db {

namespace {

// SQLite counts every allocation under one process-wide lock unless told not
// to before it starts; the program reads none of those counts, and the bulk
// commit's shard threads, each on its own connection, would otherwise wait on
// each other at every allocation. Later calls change nothing.
void configure_sqlite_once() {
    static std::once_flag once;
    std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

Result<std::unique_ptr<Connection>> Connection::open(const std::string& path, int flags) {
    configure_sqlite_once();
    sqlite3* raw = nullptr;
    // Debian builds SQLite with URI names on for every open, so leaving out the URI
    // flag is not enough: a name starting "file:" is made an ordinary relative one.
    const bool uri_allowed = (flags & SQLITE_OPEN_URI) != 0;
    const std::string name = !uri_allowed && path.starts_with("file:") ? "./" + path : path;
    int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        sqlite3_close_v2(raw);
        return error(message);
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // The two-argument fts3_tokenizer takes a raw pointer; the authorizer refuses the
    // function too, but a build that allows it by default is closed here as well.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    return std::unique_ptr<Connection>(new Connection(raw));
}

namespace {

// How many virtual-machine steps pass between two looks at the clock: a few
// microseconds of work, so a stop comes at once and costs nothing measurable.
constexpr int kProgressSteps = 1000;
constexpr std::chrono::milliseconds kDefaultBudget{30'000};
// A step of SQLite's machine can itself be long (a LIKE over a long text), and a
// thousand of them far longer: so a statement is also stopped by the clock, a
// moment after its budget, from a thread of its own. SQLite looks at the stop at
// every turn of a loop, so it lands within one step.
constexpr std::chrono::milliseconds kStopAfter{10};

class Watchdog {
public:
    using Clock = std::chrono::steady_clock;

    // Made once and never destroyed: connections may close while the process ends.
    static Watchdog& get() {
        static Watchdog* watchdog = new Watchdog;
        return *watchdog;
    }
    void arm(const void* key, sqlite3* db, Clock::time_point deadline) {
        std::lock_guard lock(mutex_);
        armed_[key] = Armed{db, deadline};
        // A statement after statement moves its own deadline later: the thread sleeps on undisturbed.
        if (deadline < wakes_at_) wake_.notify_one();
    }
    // Once this returns, `db` is not stopped for `key` again until it is armed anew.
    void disarm(const void* key) {
        std::lock_guard lock(mutex_);
        armed_.erase(key);
    }

private:
    struct Armed {
        sqlite3* db;
        Clock::time_point deadline;
    };
    Watchdog() { std::thread([this] { run(); }).detach(); }
    [[noreturn]] void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            const auto now = Clock::now();
            auto next = Clock::time_point::max();
            for (auto it = armed_.begin(); it != armed_.end();) {
                if (it->second.deadline > now) {
                    next = std::min(next, it->second.deadline);
                    ++it;
                    continue;
                }
                // With no statement running the stop is dropped as the next one starts.
                sqlite3_interrupt(it->second.db);
                it = armed_.erase(it);
            }
            wakes_at_ = next;
            if (next == Clock::time_point::max()) wake_.wait(lock);
            else wake_.wait_until(lock, next);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<const void*, Armed> armed_;
    Clock::time_point wakes_at_ = Clock::time_point::min();
};

}  // namespace

std::chrono::milliseconds statement_budget() {
    const char* value = std::getenv("VARNEL_SQL_TIMEOUT_MS");
    if (!value || !*value) return kDefaultBudget;
    char* end = nullptr;
    errno = 0;
    const long long ms = std::strtoll(value, &end, 10);
    if (*end != '\0' || errno != 0 || ms <= 0) return kDefaultBudget;
    return std::chrono::milliseconds(ms);
}

Connection::Connection(sqlite3* db)
    : db_(db), authorizer_(std::make_unique<sql_guard::Authorizer>(db)), budget_(statement_budget()) {
    sqlite3_progress_handler(db_, kProgressSteps, &Connection::on_progress, this);
    register_page_functions(db_, this);
}

bool Connection::past_budget() {
    if (!budget_on_ || std::chrono::steady_clock::now() - statement_started_ <= budget_) return false;
    ran_out_ = true;
    return true;
}

int Connection::on_progress(void* self) {
    auto* conn = static_cast<Connection*>(self);
    if (!conn->budget_on_) return 0;
    if (std::chrono::steady_clock::now() - conn->statement_started_ <= conn->budget_) return 0;
    conn->ran_out_ = true;
    return 1;
}

void Connection::start_statement_clock() {
    statement_started_ = std::chrono::steady_clock::now();
    ran_out_ = false;
    if (budget_on_) Watchdog::get().arm(this, db_, statement_started_ + budget_ + kStopAfter);
}

void Connection::set_page_limits(bool on) {
    if (on) {
        own_limits_.length = sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kPageLimits.length);
        own_limits_.like_pattern = sqlite3_limit(db_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kPageLimits.like_pattern);
    } else {
        Watchdog::get().disarm(this);
        (void)sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, own_limits_.length);
        (void)sqlite3_limit(db_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, own_limits_.like_pattern);
    }
}

namespace {

std::string with_thousands(long long n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

}  // namespace

std::optional<std::string> Connection::page_limit_failure(std::string_view message) const {
    if (!budget_on_) return std::nullopt;
    if ((sqlite3_errcode(db_) & 0xff) == SQLITE_TOOBIG)
        return "A text or blob in the query would be longer than " + with_thousands(kPageLimits.length) +
               " bytes, the most a query may make here, so the query was stopped";
    // SQLite's own wording is the one sign that this limit was met.
    if (message == "LIKE or GLOB pattern too complex")
        return "A LIKE or GLOB pattern in the query is longer than " + std::to_string(kPageLimits.like_pattern) +
               " bytes, the most a query may use here, so the query was stopped";
    return std::nullopt;
}

std::string Connection::budget_failure() const {
    const long long ms = budget_.count();
    std::string seconds = std::to_string(ms / 1000);
    if (long long rest = ms % 1000) {
        std::string fraction = std::to_string(1000 + rest).substr(1);
        while (fraction.back() == '0') fraction.pop_back();
        seconds += "." + fraction;
    }
    return "The query ran longer than " + seconds + " s and was stopped";
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

OwnedFd::~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
}

Connection::~Connection() {
    Watchdog::get().disarm(this);
    readers_.clear();
    cache_.clear();
    authorizer_.reset();
    sqlite3_close_v2(db_);
}

}  // namespace brackwin::db
