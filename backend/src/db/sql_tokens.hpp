// SQL text divided as SQLite's own tokenizer divides it. Only space, tab, line
// feed, form feed and carriage return separate tokens: every other byte, U+00A0
// and the other Unicode spaces among them, belongs to a word as SQLite reads it.
// A "--" comment ends before its line feed; comments, quoted names and literals
// are each one token. What decides how SQLite reads a text (a stored definition,
// the verb of a statement) is judged on these tokens, never on a looser reading.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brackwin::db {

enum class SqlTokenKind { Blank, Comment, Word, Quoted, Other };

struct SqlToken {
    SqlTokenKind kind;
    std::string_view text;
};

std::vector<SqlToken> sql_tokens(std::string_view sql);

// The tokens SQLite acts on, blanks left out, in a form that two texts share
// exactly when SQLite reads the same token sequence from both.
std::string sql_token_key(std::string_view sql);

// Whether a statement begins, ends or marks a transaction (BEGIN, COMMIT, END,
// ROLLBACK, SAVEPOINT, RELEASE), by its first word as SQLite reads it.
bool is_transaction_control(std::string_view sql);

}  // namespace brackwin::db
