// The SQL guard: decides from the words of a text, before anything runs, whether
// each statement is of a kind the page may run. Pure functions, no state.
//
// Comments, quotes and statement boundaries are read as SQLite reads them: "--"
// inside a string literal is text, and a ";" inside quotes ends nothing. The
// meta test looks at tokens, so literal text never counts as a table name and
// "meta", [meta] and main.meta all name the table. The connection's authorizer
// (authorizer.hpp) backs these rules for spellings that words cannot see.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace brackwin::sql_guard {

enum class Mode { Normal, Migration };

inline constexpr std::string_view kMetaRefusal = "SQL rejected: mutate meta via typed commands only";
inline constexpr std::string_view kUserVersionRefusal = "SQL rejected: user_version is set by migrations only";
// Answered while writes to the data file wait for its check; the command is run again once the check has passed.
inline constexpr std::string_view kHeldForCheck = "SQL rejected: the data file is still being checked";
inline constexpr std::string_view kQmReadOnly = "SQL rejected: the attached qm database is read-only";
inline constexpr std::string_view kAttachRefusal = "SQL rejected: only ATTACH \u2026 AS qm is allowed";

Status guard_sql_script(std::string_view sql, Mode mode);
Status guard_sql_statement(std::string_view sql, Mode mode);
// `pragma` is the upper-cased, word-normalised text of a PRAGMA statement.
Status guard_sql_pragma(std::string_view pragma);
bool touches_meta_table(std::string_view norm);
std::string strip_sql_comments(std::string_view sql);
std::vector<std::string> split_sql_statements(std::string_view sql);

// The statement as tokens for the meta test: string literals as '', quoted names
// unquoted, a "main." schema prefix dropped, all upper-cased and blank-separated.
std::string meta_view(std::string_view sql);

}  // namespace brackwin::sql_guard
