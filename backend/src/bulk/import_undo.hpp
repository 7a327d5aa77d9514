// The undo of an import, run by the back end: like the import itself it is the program's own long
// work, so it runs without the page's statement budget and reports its progress as it goes.
#pragma once

#include "base/result.hpp"
#include "bulk/undo_script.hpp"
#include "db/connection.hpp"
#include "fast_import/staged_import.hpp"

namespace brackwin::bulk {

// Does what the import's script does, inside a savepoint (so within the page's transaction when
// one is open): a failure anywhere takes all of it back. The batch's rows go a range of
// transaction ids at a time, each range reported to `progress` under the stage "undo".
Status run_import_undo(db::Connection& conn, const ImportUndo& undo, const fast_import::ProgressSink& progress);

}  // namespace brackwin::bulk
