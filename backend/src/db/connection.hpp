// One SQLite connection with its statement cache and the page-SQL authorizer.
// The connection is opened without SQLite's own mutex: whoever holds the
// DbState connection lock is its only user.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/statement_cache.hpp"
#include "sql_guard/authorizer.hpp"

namespace brackwin::db {

// What one step of a statement under the budget may work on: a LIKE or GLOB
// costs up to the text's length times the pattern's, about a tenth of a second
// at these. The longest text or blob still takes the page's largest lists of
// ids (as JSON); a search text too long for a pattern is matched by instr.
struct PageLimits {
    int length;        // bytes of one text or blob (and of one row)
    int like_pattern;  // bytes of one LIKE or GLOB pattern
};
inline constexpr PageLimits kPageLimits{4 * 1024 * 1024, 24};

// What the kernel says a file is (device and inode): every name of one file gives the same.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

// A descriptor closed with the connection whose files it reaches (a watch on the data file, its -shm).
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd();
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// The data file a connection was opened on, and the log and shared-memory files SQLite keeps
// beside it under its name (-wal, -shm) as they were when the file was last seen at its path.
struct OpenedFiles {
    FileId file;
    std::optional<FileId> wal;
    std::optional<FileId> shm;
    // The data file's size and time of change as this program last left it: a file copied over it in
    // place keeps its inode, and only these tell it apart.
    off_t size = 0;
    int64_t mtime_ns = 0;
    // Its header then: a time of change alone (a touch, a tool that sets times back) is no other file.
    std::array<unsigned char, 100> header{};
    // The size and time of change the log's mark last named (-1: to be marked again).
    off_t marked_size = -1;
    int64_t marked_mtime_ns = -1;
    // Commands on the data file under way; while one runs, its own writes may change the two above.
    int busy = 0;
    // A watch on writes to the data file (inotify), emptied as this program's own writes end: a write
    // found in it later is another program's, whatever the file's size and header then are. -1 without.
    OwnedFd watch;
    // SQLite's shared-memory file, and its header and checkpoint count as this program's own writes left
    // them: another program writing through SQLite's locks changes them, a file copied over in place does not.
    OwnedFd shared_file;
    std::array<unsigned char, 136> shared{};
};

class Connection {
public:
    // Opens `path` with `flags`, then switches on the defensive setting and keeps
    // extension loading off. On failure the message is SQLite's text.
    static Result<std::unique_ptr<Connection>> open(const std::string& path, int flags);

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    sqlite3* raw() const { return db_; }
    StatementCache& cache() { return cache_; }
    sql_guard::Authorizer& authorizer() { return *authorizer_; }

    // Read-only connections to the same file for reads sent together (reads_together), kept
    // open so that their view of the file stays warm; only the holder of this connection's
    // lock touches them. An idle one still keeps the file from leaving WAL mode, so whatever
    // switches the journal closes them first. They close before this connection does, which
    // is then the last and tidies the WAL away.
    std::vector<std::unique_ptr<Connection>>& readers() { return readers_; }
    void close_readers() { readers_.clear(); }

    // Set for the connection of a data file as it is opened (state/replaced_file); none for others.
    std::optional<OpenedFiles>& opened_files() { return opened_files_; }

    // The time budget of statements whose text the page or a file supplies, and
    // of statements that may reach the page's own triggers and views: while a
    // scope is open, a statement that runs longer than the budget from its first
    // step is interrupted. SQLite looks at the clock only between the steps of
    // its machine, and one step (a LIKE, a GLOB) costs as much as its operands'
    // lengths multiplied, so the scope also lowers the limits on those lengths
    // (kPageLimits). The back end's own long work (imports, backups, the quick
    // check) opens no scope.
    class BudgetScope {
    public:
        explicit BudgetScope(Connection& conn) : conn_(conn), was_on_(conn.budget_on_) {
            conn.budget_on_ = true;
            if (!was_on_) conn.set_page_limits(true);
        }
        BudgetScope(const BudgetScope&) = delete;
        BudgetScope& operator=(const BudgetScope&) = delete;
        ~BudgetScope() {
            conn_.budget_on_ = was_on_;
            if (!was_on_) conn_.set_page_limits(false);
        }

    private:
        Connection& conn_;
        bool was_on_;
    };
    // Called as a statement takes its first step.
    void start_statement_clock();
    // Whether a budget scope is open.
    bool budget_on() const { return budget_on_; }
    // Whether the last interrupt was the budget's.
    bool budget_ran_out() const { return ran_out_; }
    // For work SQLite does within one step of its machine (a function over long
    // texts), looked at as it goes: whether a statement under a budget scope has
    // run past its budget, which then counts as the budget's stop.
    bool past_budget();
    // "The query ran longer than 30 s and was stopped", with this connection's budget.
    std::string budget_failure() const;
    // The program's own words for SQLite's `message` when a statement under a
    // budget scope met one of the lowered limits; nullopt for any other failure.
    std::optional<std::string> page_limit_failure(std::string_view message) const;

private:
    explicit Connection(sqlite3* db);
    static int on_progress(void* self);
    void set_page_limits(bool on);

    sqlite3* db_;
    StatementCache cache_;
    std::unique_ptr<sql_guard::Authorizer> authorizer_;
    std::vector<std::unique_ptr<Connection>> readers_;
    std::optional<OpenedFiles> opened_files_;
    std::chrono::milliseconds budget_;
    bool budget_on_ = false;
    bool ran_out_ = false;
    PageLimits own_limits_{};  // the program's own, put back when the last scope closes
    std::chrono::steady_clock::time_point statement_started_{};
};

// The budget of one statement: VARNEL_SQL_TIMEOUT_MS when it holds a positive
// count of milliseconds, else 30 seconds.
std::chrono::milliseconds statement_budget();


}  // namespace brackwin::db
