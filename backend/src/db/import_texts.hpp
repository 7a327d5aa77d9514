// The longest text an import writes into one field of a row. Every page read of
// a row fails once one of its texts (or the row the read builds from several of
// them, a sorted register row say) passes the page's length limit, so an import
// holds each text well below it: a row joins a few dozen texts at most.
#pragma once

#include <cstddef>
#include <string_view>

#include "db/connection.hpp"

namespace brackwin::db {

inline constexpr size_t kImportTextBytes = static_cast<size_t>(kPageLimits.length) / 64;

// `text` when it fits, else its longest start within kImportTextBytes that ends
// at a character's end (a UTF-8 sequence is never split).
std::string_view held_import_text(std::string_view text);

// "65,536 bytes": the limit as warnings and refusals name it.
std::string import_text_limit_words();

}  // namespace brackwin::db
