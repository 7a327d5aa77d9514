// The lock handles of an open data file: the descriptor of its lock file, and
// beside it the descriptor that holds the lock on the file itself (so a second
// name of the same file cannot open it again). Every owner of a lock descriptor
// closes it here, whichever layer opened it.
#pragma once

namespace brackwin::state {

// Remembers the descriptor holding the lock on the file itself, by its lock file's descriptor.
void keep_identity_lock(int lock_fd, int identity_fd);
// Closes a lock descriptor and the lock on the data file that goes with it.
// The file's connection must be closed first.
void release_lock(int lock_fd);

}  // namespace brackwin::state
