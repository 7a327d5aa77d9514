// The entry of the back end's QIF reader: the whole text of a file in, one
// ParsedQif out. Large texts are cut at record ends and parsed on worker
// threads; the merged result is exactly that of one sequential parse.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "fast_import/qif_records.hpp"

namespace brackwin::fast_import {

// Texts below this many bytes (after the byte order mark) never start threads.
inline constexpr size_t kParallelParseBytes = 1 << 20;

// A file as the import commands read it: dates in `order`, or, when none is
// given, in the order the file's dates were written (detect_date_order); a
// text with nothing to import (empty, not QIF, only records of sections this
// reader does not read) is refused with a message that says which.
Result<ParsedQif> read_qif(std::string_view text, std::optional<DateOrder> order, unsigned parallelism);

// The accounts of a file that names none (a QIF file of one register) take the
// name of the file at `path`, less its folder and extension, as the Import
// screen names them: the same file's next download finds the account it made,
// and no unnamed file lands in an unrelated one. A name that is blank stays unset.
void name_after_file(ParsedQif& parsed, std::string_view path);

// The refusal read_qif gives for `parsed` of `text`, or nothing.
std::optional<std::string> qif_refusal(std::string_view text, const ParsedQif& parsed);

// Parses with the process's available parallelism.
ParsedQif parse_qif_text(std::string_view text, DateOrder order);
// Parses as if `parallelism` CPUs were available (tests and benchmarks set it).
ParsedQif parse_qif_text(std::string_view text, DateOrder order, unsigned parallelism);

// The chunked path itself, for a text without byte order mark; parse_qif_text
// decides when to take it.
ParsedQif parse_qif_chunks(std::string_view text, DateOrder order, unsigned workers);

// Parse workers for a text of `length` bytes (byte order mark excluded): 0 means
// parse on the calling thread, else min(parallelism, 8).
unsigned qif_parse_workers(size_t length, unsigned parallelism);

// Cut list for `workers` chunks: ascending offsets, first 0, last the length,
// every inner cut just after a line of "^" alone.
std::vector<size_t> qif_chunk_cuts(std::string_view text, unsigned workers);

// Merges parse outputs given in chunk order (one for a sequential parse).
ParsedQif merge_parsed_chunks(std::vector<ParsedRecords> outputs);

}  // namespace brackwin::fast_import
