// A data file replaced at its path while open: a sync client, a file manager or a
// restore tool renames another file over the path. The connection still has the
// old file open, and SQLite names its -wal and -shm after the path, not the file:
// every write would land in a file no longer on disk, and at close SQLite leaves
// the old file's log under the path's name, where the next open merges it into
// the new file and damages it. So before each command on the data file, and as a
// file is closed, the file at the path is compared with the one that was opened
// (device and inode). When they differ, the window's books are kept in a file of
// their own beside the data file, the old connection is closed with its log
// emptied and its side files removed, and the file at the path is never touched.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "db/connection.hpp"
#include "state/states.hpp"

namespace brackwin::files {

// Notes what the kernel says the data file and its side files are, as the file is opened.
void note_opened_files(db::Connection& conn);

// Notes the data file's size and time of change as this program leaves it (after its own writes).
void note_written(db::Connection& conn);

// Around each command on the data file: the check of let_go_if_replaced, and the command counted as
// under way while it runs; as the last one under way ends, the file is noted as it left it.
std::optional<std::string> start_command(state::DbState& db);
void end_command(state::DbState& db);

// A command that reads a file of its own before it takes the data file (an import reading a long
// statement) is not under way on the data file while it reads: another file put at the path meanwhile,
// renamed over it or copied over it in place, is told to the commands that come then, and to this one
// as it comes back to take the data file, before it has written anything.
class ReadingAside {
public:
    explicit ReadingAside(state::DbState& db);
    ~ReadingAside();
    ReadingAside(const ReadingAside&) = delete;
    ReadingAside& operator=(const ReadingAside&) = delete;
    // The check of start_command; the command is under way again unless the answer is a refusal.
    std::optional<std::string> back();

private:
    state::DbState& db_;
    bool aside_ = false;
};

// When the file at the current data file's path is another file than the one
// open: keeps the window's books beside the data file, closes the connection (an
// empty one in memory takes its place), releases the lock, and answers the
// message every later command on the data file answers too, until another file
// is made current. Nothing happens, and nothing is answered, while it is the same.
// When the books cannot be kept, the file stays open and unwritten and the
// message says so; the next command tries again.
std::optional<std::string> let_go_if_replaced(state::DbState& db);

// A data file moved away with nothing put at its path is still the window's own, but SQLite does not
// empty the log of a file that has left its path as it closes it: the log would stay under the path's
// name, its rows missing from the moved file, for the next file put there to merge. So the connection of
// such a file is closed with its log emptied into it through its own descriptor and its side files
// removed. Nothing happens while a file is at the path.
void close_if_moved(std::unique_ptr<db::Connection>& conn);

// Before the log is copied into the data file by a close (the program ends, another file is opened) or a
// large import's checkpoint; the next note_written marks it with the file again.
void before_log_copied_in(std::unique_ptr<db::Connection>& conn);

// Closes the connection of the data file with the log marked around the close: SQLite leaves the log when
// another program has the file open (a database browser, a backup tool reading it), and the file with that
// log is whole once the close has ended, so a faithful copy takes it as any copy of the file does.
void close_marked(std::unique_ptr<db::Connection>& conn);

// As the program ends: the same, with nobody left to ask, so a copy that cannot
// be kept is given up for the sake of the file at the path, and the message goes
// to standard error.
void close_if_replaced(state::DbState& db);

}  // namespace brackwin::files
