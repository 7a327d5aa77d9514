// The one undo step a bulk commit leaves in the page's undo journal: a script
// that removes the batch's rows and the names the commit created, recomputes
// every cached balance and empties the snapshots (the page rebuilds them). The
// page's own import stores the same script, character for character.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace brackwin::bulk {

// The largest ids of the name tables before an import: rows above them are the import's own.
struct CreatedAbove {
    int64_t tags = 0;
    int64_t payees = 0;
    int64_t categories = 0;
    int64_t securities = 0;
    int64_t accounts = 0;
};

// The seven statements for `batch`, above transaction id `base`, in their order.
std::vector<std::string> batch_undo_statements(std::string_view batch, int64_t base);

// The seven joined into one script.
std::string batch_undo_sql(std::string_view batch, int64_t base);

// The deletes of the tags, payees, categories and securities the import created that nothing uses once
// its rows are gone (a security's prices go with it), then of its accounts.
std::string created_names_undo_sql(const CreatedAbove& above);

// The stored script: the seven, then the deletes of what the import created.
std::string commit_undo_script(std::string_view batch, int64_t base, const CreatedAbove& above);

// What an import's stored undo script says: its batch, the largest transaction id before it,
// and, when the script goes on to them, the largest ids of the name tables.
struct ImportUndo {
    std::string batch;
    int64_t base = 0;
    std::optional<CreatedAbove> above;
};

// Reads back a script written by batch_undo_sql or commit_undo_script (the page's import writes the
// same); any other text is refused, so that only text this program writes runs as the back end's work.
Result<ImportUndo> read_import_undo(std::string_view script);

}  // namespace brackwin::bulk
