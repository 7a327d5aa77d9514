// SQLite names a data file's log (-wal) after the path, not the file: a log left by a program that
// ended without closing (a crash, a power cut), or at a quit while another program had the file open,
// stays under the path's name, and when another file is put at the path meanwhile (a sync client renames
// another machine's version over it while the program is closed) the next open would merge the old
// file's changes into the new file and damage it. So the log this program keeps is marked with the file
// it belongs to (an extended attribute holding the file's inode and birth time, and the file's size and
// time of change as this program last wrote it), and at open a marked log that belongs to other contents
// is set aside under a name of its own, never merged. A faithful copy of the folder (`cp -a`, tar with
// attributes, a backup tool) gives the file another inode but keeps its size and time, to the precision
// its file system keeps times: its log is its own and is merged. An older copy put over the file in place
// keeps the inode but not the size and time: its log is set aside. While the program copies its log into
// the file (a checkpoint) the mark says so, and a crash then leaves a log the file needs: it is merged
// into that same file, or into a copy still as the file was when the copying began. A log without the
// mark (another program's, or on a file system without extended attributes) is left to SQLite as before;
// so is one that holds no frame. A log a quit left beside a reader it could not wait for carries a digest of
// the file too: the same bytes under another time of change keep it. A log is never set aside while another
// program has the file open, which could write it back into the file as it closes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace brackwin::files {

// Marks the log beside `sqlite_name` (the name SQLite opened the data file by) as that file's.
void mark_log(const std::string& sqlite_name);

// As a close leaves the log beside the data file (another program was in the middle of a read, so it could not
// be emptied into the file): the file and the log are whole together, and the mark carries a digest of what
// the file holds, so a later change of its time alone (a touch, a copy that kept no times) does not part them.
void mark_log_left_whole(const std::string& sqlite_name);

// Before this program copies the log into the data file (a checkpoint, a close): until it is marked
// again, the file's contents are the log's to finish.
void mark_log_writing_file(const std::string& sqlite_name);

// Before the data file at `path` is opened, with its lock held: a marked log beside it that belongs to
// other contents is set aside, and the answer is what to tell the user and where the log went (nothing,
// when there is none); one that cannot be set aside refuses the open.
struct LogSetAside {
    std::string message;
    std::string aside;
};
Result<std::optional<LogSetAside>> set_aside_stale_log(const std::string& path);

// Whether a program other than this one has the data file at `path` open through SQLite (a database viewer, a
// script). A log moved from under it could be written back into the file as it closes.
bool held_by_another_program(const std::string& path);

// Logs set aside beside the data file at `path` that no message has named yet (an earlier build set them aside
// without saying so): each is named once, as a log set aside is.
std::vector<LogSetAside> earlier_set_aside_logs(const std::string& path);

// Moves the log beside `sqlite_name` to a name of its own beside it
// ("books.sqlite3-wal" -> "books.sqlite3-wal (set aside 2026-12-16-071500)"). Answers that name.
Result<std::string> set_aside_log(const std::string& sqlite_name);

}  // namespace brackwin::files
