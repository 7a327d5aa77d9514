#include "sql_guard/guard.hpp"

#include "base/text.hpp"

namespace brackwin::sql_guard {

namespace {

bool is_ident(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = ascii_upper(c);
    return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

char closing_quote(char open) { return open == '[' ? ']' : open; }
bool is_quote(char c) { return c == '\'' || c == '"' || c == '`' || c == '['; }

// Index just past the quoted run that opens at `i` (the whole rest when unclosed).
size_t skip_quoted(std::string_view s, size_t i) {
    char close = closing_quote(s[i]);
    size_t k = i + 1;
    while (k < s.size()) {
        if (s[k] == close) {
            // A doubled quote stays inside; brackets have no escape.
            if (close != ']' && k + 1 < s.size() && s[k + 1] == close) {
                k += 2;
                continue;
            }
            return k + 1;
        }
        ++k;
    }
    return s.size();
}

// Words: maximal runs of characters that are not Unicode White_Space.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size()) {
            size_t n = text::whitespace_length_at(s.substr(i));
            if (!n) break;
            i += n;
        }
        size_t start = i;
        while (i < s.size() && !text::whitespace_length_at(s.substr(i))) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

std::string join_upper(const std::vector<std::string_view>& ws) {
    std::string out;
    for (size_t k = 0; k < ws.size(); ++k) {
        if (k) out.push_back(' ');
        out += upper(ws[k]);
    }
    return out;
}

std::string trim_copy(std::string_view s) { return std::string(text::trim_whitespace(s)); }

bool meta_hit(std::string_view norm) {
    for (auto form : {" INTO META", " UPDATE META", " FROM META", " TABLE META"})
        if (contains(norm, form)) return true;
    return touches_meta_table(norm);
}

bool allowed_journal_mode(std::string_view value) {
    // MEMORY, like OFF, loses the rollback journal a crash needs to leave the file whole.
    for (auto v : {"WAL", "DELETE", "PERSIST", "TRUNCATE"})
        if (value == v) return true;
    return false;
}

}  // namespace

std::string strip_sql_comments(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (is_quote(c)) {
            size_t end = skip_quoted(s, i);
            out.append(s.substr(i, end - i));
            i = end;
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            size_t nl = s.find('\n', i + 2);
            if (nl == std::string_view::npos) break;
            i = nl;  // the line feed itself is kept
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            size_t end = s.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = end + 2;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

std::vector<std::string> split_sql_statements(std::string_view s) {
    std::vector<std::string> out;
    std::string current;
    int depth = 0;
    auto finish = [&] {
        std::string t = trim_copy(current);
        if (!t.empty()) out.push_back(std::move(t));
        current.clear();
    };
    auto keyword_at = [&](size_t i, std::string_view kw) {
        if (i + kw.size() > s.size()) return false;
        for (size_t k = 0; k < kw.size(); ++k)
            if (ascii_upper(s[i + k]) != kw[k]) return false;
        return i + kw.size() == s.size() || !is_ident(s[i + kw.size()]);
    };
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (is_quote(c)) {
            size_t end = skip_quoted(s, i);
            current.append(s.substr(i, end - i));
            i = end;
            continue;
        }
        bool word_start = i == 0 || !is_ident(s[i - 1]);
        if (word_start && keyword_at(i, "BEGIN")) {
            current.append(s.substr(i, 5));
            i += 5;
            ++depth;
            continue;
        }
        if (word_start && keyword_at(i, "END")) {
            current.append(s.substr(i, 3));
            i += 3;
            if (depth > 0) --depth;
            continue;
        }
        if (c == ';' && depth == 0) {
            finish();
            ++i;
            continue;
        }
        current.push_back(c);
        ++i;
    }
    finish();
    return out;
}

std::string meta_view(std::string_view s) {
    std::vector<std::string> tokens;
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    auto is_word = [](char c) { return is_ident(c) || c == '$' || static_cast<unsigned char>(c) >= 0x80; };
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (is_space(c)) {
            ++i;
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            size_t nl = s.find('\n', i + 2);
            i = nl == std::string_view::npos ? s.size() : nl;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            size_t end = s.find("*/", i + 2);
            i = end == std::string_view::npos ? s.size() : end + 2;
        } else if (c == '\'') {
            i = skip_quoted(s, i);
            tokens.emplace_back("''");
        } else if (is_quote(c)) {
            size_t end = skip_quoted(s, i);
            char close = closing_quote(c);
            std::string name;
            for (size_t k = i + 1; k < end; ++k) {
                if (s[k] == close) {
                    if (k + 1 < end && s[k + 1] == close && close != ']') {
                        name.push_back(close);
                        ++k;
                    }
                    continue;
                }
                name.push_back(ascii_upper(s[k]));
            }
            tokens.push_back(std::move(name));
            i = end;
        } else if (is_word(c)) {
            size_t start = i;
            while (i < s.size() && is_word(s[i])) ++i;
            tokens.push_back(upper(s.substr(start, i - start)));
        } else {
            tokens.emplace_back(1, c);
            ++i;
        }
    }
    std::string out;
    for (size_t k = 0; k < tokens.size(); ++k) {
        // "main.x" names the same table as "x".
        if (tokens[k] == "MAIN" && k + 2 < tokens.size() && tokens[k + 1] == ".") {
            k += 1;
            continue;
        }
        if (!out.empty()) out.push_back(' ');
        out += tokens[k];
    }
    return out;
}

bool touches_meta_table(std::string_view norm) {
    return contains(norm, "INTO META ") || contains(norm, "INTO META(") || contains(norm, "FROM META ") ||
           contains(norm, "FROM META;") || ends_with(norm, "INTO META") || ends_with(norm, "FROM META") ||
           starts_with(norm, "UPDATE META ");
}

Status guard_sql_pragma(std::string_view norm) {
    std::string_view body = text::trim_whitespace(norm);
    std::string pragma(body);
    if (starts_with(body, "PRAGMA ")) {
        std::string_view rest = body.substr(7);
        while (size_t n = text::whitespace_length_at(rest)) rest.remove_prefix(n);
        size_t dot = rest.find('.');
        if (dot != std::string_view::npos) {
            bool qualifier = true;
            for (size_t k = 0; k < dot; ++k) qualifier = qualifier && is_ident(rest[k]);
            if (qualifier) pragma = "PRAGMA " + std::string(rest.substr(dot + 1));
        }
    }
    for (auto bad : {"PRAGMA JOURNAL_MODE=OFF", "PRAGMA JOURNAL_MODE = OFF", "PRAGMA WRITABLE_SCHEMA", "PRAGMA KEY",
                     "PRAGMA REKEY"})
        if (contains(pragma, bad)) return error("SQL rejected: dangerous PRAGMA");
    bool listed = false;
    for (auto prefix : {"PRAGMA FOREIGN_KEYS", "PRAGMA USER_VERSION", "PRAGMA TABLE_INFO", "PRAGMA RECURSIVE_TRIGGERS",
                        "PRAGMA DEFER_FOREIGN_KEYS", "PRAGMA BUSY_TIMEOUT", "PRAGMA JOURNAL_MODE",
                        "PRAGMA INTEGRITY_CHECK", "PRAGMA QUICK_CHECK"})
        listed = listed || starts_with(pragma, prefix);
    if (!listed) return error("SQL rejected: PRAGMA not on allowlist (" + pragma + ")");
    if (starts_with(pragma, "PRAGMA USER_VERSION") && pragma.find_first_of("=(") != std::string::npos)
        return error(std::string(kUserVersionRefusal));
    if (starts_with(pragma, "PRAGMA JOURNAL_MODE")) {
        std::string_view p = pragma;
        std::string_view value;
        bool has_value = false;
        if (size_t eq = p.find('='); eq != std::string_view::npos) {
            std::string_view rest = p.substr(eq + 1);
            value = rest.substr(0, rest.find('='));
            has_value = true;
        } else if (size_t open = p.find('('); open != std::string_view::npos) {
            // The parenthesised form sets the mode just as "=" does.
            std::string_view rest = p.substr(open + 1);
            value = rest.substr(0, rest.find(')'));
            has_value = true;
        }
        if (has_value && !allowed_journal_mode(text::trim_whitespace(value)))
            return error("SQL rejected: journal_mode value not allowed");
    }
    return {};
}

Status guard_sql_statement(std::string_view sql, Mode mode) {
    // 1-2. Comments out, trimmed; the verb and the word-normalised text.
    std::string stripped = strip_sql_comments(sql);
    std::string_view body = text::trim_whitespace(stripped);
    if (body.empty()) return {};
    auto ws = words(body);
    std::string verb = upper(ws.front());
    std::string norm = join_upper(ws);

    // 3. Extension loading, whatever the statement.
    if (contains(norm, "LOAD_EXTENSION")) return error("SQL rejected: load_extension is not allowed");

    // 4. Migrations may drop an index named without a schema.
    if (mode == Mode::Migration && starts_with(norm, "DROP INDEX ")) {
        std::string_view rest = std::string_view(norm).substr(11);
        if (starts_with(rest, "IF EXISTS ")) rest.remove_prefix(10);
        while (!rest.empty() && rest.back() == ';') rest.remove_suffix(1);
        rest = text::trim_whitespace(rest);
        bool plain = !rest.empty();
        for (char c : rest) plain = plain && is_ident(c);
        if (plain) return {};
    }

    // 5. Whole-file rewrites.
    if (starts_with(norm, "VACUUM") || starts_with(norm, "REINDEX"))
        return error("SQL rejected: " + verb + " is not allowed");

    // 6. By verb.
    const bool migration = mode == Mode::Migration;
    if (verb == "SELECT" || verb == "WITH" || verb == "EXPLAIN" || verb == "BEGIN" || verb == "COMMIT" ||
        verb == "ROLLBACK" || verb == "SAVEPOINT" || verb == "RELEASE")
        return {};
    if (verb == "INSERT" || verb == "UPDATE" || verb == "DELETE" || verb == "REPLACE") {
        if (meta_hit(meta_view(body))) return error(std::string(kMetaRefusal));
        return {};
    }
    if (verb == "PRAGMA") return guard_sql_pragma(norm);
    if (verb == "ATTACH") {
        if (norm == "ATTACH DATABASE ? AS QM") return {};
        return error(std::string(kAttachRefusal));
    }
    if (verb == "DETACH") {
        if (norm == "DETACH QM" || norm == "DETACH DATABASE QM") return {};
        return error("SQL rejected: only DETACH qm is allowed");
    }
    if (verb == "CREATE") {
        if (migration || starts_with(norm, "CREATE TEMP")) return {};
        return error("SQL rejected: CREATE is only allowed during migrations or for TEMP objects");
    }
    if (verb == "ALTER") {
        if (migration) return {};
        return error("SQL rejected: ALTER is only allowed during migrations");
    }
    if (verb == "DROP" || verb == "TRUNCATE") return error("SQL rejected: " + verb + " is not allowed");
    return error("SQL rejected: statement type " + verb + " is not allowed");
}

Status guard_sql_script(std::string_view sql, Mode mode) {
    for (const auto& statement : split_sql_statements(strip_sql_comments(sql))) {
        TRY(guard_sql_statement(statement, mode));
    }
    return {};
}

}  // namespace brackwin::sql_guard
