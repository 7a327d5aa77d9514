// The one undo step a bulk commit leaves in the page's undo journal: a script
// that removes the batch's rows and the names the commit created, recomputes
// every cached balance and empties the snapshots (the page rebuilds them). Its
// first seven statements are the page's own import undo text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brackwin::bulk {

// The page's seven statements for `batch`, above transaction id `base`.
std::string batch_undo_sql(std::string_view batch, int64_t base);

// The stored script: the seven, then a delete per (table, largest id before the commit).
std::string commit_undo_script(std::string_view batch, int64_t base,
                               const std::vector<std::pair<std::string, int64_t>>& tables);

}  // namespace brackwin::bulk
