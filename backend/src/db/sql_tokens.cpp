#include "db/sql_tokens.hpp"

namespace brackwin::db {

namespace {

// SQLite's tokenizer starts a blank run only at these five; inside a run its
// wider test also takes a vertical tab.
bool starts_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool continues_blank(char c) { return starts_blank(c) || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Bytes from 0x80 up are word characters to SQLite, whatever character they spell.
bool is_word_char(char c) {
    return is_letter(c) || is_digit(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The length of the token at the start of `s` (not empty) and its kind.
size_t token_length(std::string_view s, SqlTokenKind& kind) {
    const size_t n = s.size();
    auto at = [&](size_t i) { return i < n ? s[i] : '\0'; };
    const char c = s[0];
    kind = SqlTokenKind::Other;
    if (starts_blank(c)) {
        kind = SqlTokenKind::Blank;
        size_t i = 1;
        while (i < n && continues_blank(s[i])) ++i;
        return i;
    }
    if (c == '-' && at(1) == '-') {
        kind = SqlTokenKind::Comment;
        size_t i = 2;
        while (i < n && s[i] != '\n' && s[i] != '\0') ++i;
        return i;
    }
    if (c == '/' && at(1) == '*') {
        kind = SqlTokenKind::Comment;
        size_t end = s.find("*/", 2);
        return end == std::string_view::npos ? n : end + 2;
    }
    if (c == '\'' || c == '"' || c == '`') {
        kind = SqlTokenKind::Quoted;
        size_t i = 1;
        while (i < n) {
            if (s[i] == c) {
                if (at(i + 1) != c) return i + 1;
                ++i;
            }
            ++i;
        }
        return n;
    }
    if (c == '[') {
        kind = SqlTokenKind::Quoted;
        size_t end = s.find(']', 1);
        return end == std::string_view::npos ? n : end + 1;
    }
    if ((c == 'x' || c == 'X') && at(1) == '\'') {
        kind = SqlTokenKind::Quoted;
        size_t end = s.find('\'', 2);
        return end == std::string_view::npos ? n : end + 1;
    }
    if (is_digit(c) || (c == '.' && is_digit(at(1)))) {
        size_t i = 0;
        if (c == '0' && (at(1) == 'x' || at(1) == 'X') && is_hex(at(2))) {
            i = 2;
            while (is_hex(at(i))) ++i;
        } else {
            while (is_digit(at(i))) ++i;
            if (at(i) == '.') {
                ++i;
                while (is_digit(at(i))) ++i;
            }
            if ((at(i) == 'e' || at(i) == 'E') &&
                (is_digit(at(i + 1)) || ((at(i + 1) == '+' || at(i + 1) == '-') && is_digit(at(i + 2))))) {
                i += 2;
                while (is_digit(at(i))) ++i;
            }
        }
        // Word characters glued to a number make one (illegal) token with it.
        while (i < n && is_word_char(s[i])) ++i;
        return i;
    }
    if (is_letter(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80) {
        kind = SqlTokenKind::Word;
        size_t i = 1;
        while (i < n && is_word_char(s[i])) ++i;
        return i;
    }
    if (c == '?') {
        size_t i = 1;
        while (is_digit(at(i))) ++i;
        return i;
    }
    if (c == '$' || c == '@' || c == ':' || c == '#') {
        size_t i = 1;
        while (i < n && is_word_char(s[i])) ++i;
        return i;
    }
    for (std::string_view two : {"<=", "<>", "<<", ">=", ">>", "==", "!=", "||", "->"})
        if (s.starts_with(two)) return s.starts_with("->>") ? 3 : 2;
    return 1;
}

}  // namespace

std::vector<SqlToken> sql_tokens(std::string_view sql) {
    std::vector<SqlToken> out;
    while (!sql.empty()) {
        SqlTokenKind kind;
        const size_t length = token_length(sql, kind);
        out.push_back(SqlToken{kind, sql.substr(0, length)});
        sql.remove_prefix(length);
    }
    return out;
}

std::string sql_token_key(std::string_view sql) {
    std::string key;
    key.reserve(sql.size() + sql.size() / 4);
    for (const auto& token : sql_tokens(sql)) {
        if (token.kind == SqlTokenKind::Blank) continue;
        // Each token with its length ahead of it: no two sequences give one key.
        key += std::to_string(token.text.size());
        key += ':';
        key += token.text;
    }
    return key;
}

bool is_transaction_control(std::string_view sql) {
    for (const auto& token : sql_tokens(sql)) {
        if (token.kind == SqlTokenKind::Blank || token.kind == SqlTokenKind::Comment || token.text == ";") continue;
        if (token.kind != SqlTokenKind::Word) return false;
        for (std::string_view verb : {"begin", "commit", "end", "rollback", "savepoint", "release"})
            if (iequals(token.text, verb)) return true;
        return false;
    }
    return false;
}

}  // namespace brackwin::db
