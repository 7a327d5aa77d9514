#include "db/row_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/text.hpp"
#include "db/statements.hpp"

namespace brackwin::db {

RowWriter::RowWriter(sqlite3_stmt* stmt) {
    const int n = sqlite3_column_count(stmt);
    std::vector<std::pair<std::string, int>> cols;
    cols.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        cols.emplace_back(text::display_form(name ? name : ""), i);
    }
    std::stable_sort(cols.begin(), cols.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < cols.size(); ++i) {
        if (i + 1 < cols.size() && cols[i + 1].first == cols[i].first) continue;
        std::string key;
        text::append_json_string(key, cols[i].first);
        key.push_back(':');
        // The separator, the key and room for any number or literal; keys are
        // copied in blocks of kShortKey, so a short one needs that much room.
        size_t length = key.size();
        if (length < kShortKey) key.resize(kShortKey);
        row_room_ += 1 + key.size() + 40;
        members_.push_back(Member{std::move(key), length, cols[i].second});
    }
    row_room_ += 3;  // the separator between rows and the braces
    *room(1) = '[';
    len_ = 1;
}

RowWriter::~RowWriter() { std::free(buf_); }

char* RowWriter::grow(size_t n) {
    size_t cap = std::max({cap_ * 2, len_ + n, size_t{4096}});
    auto* grown = static_cast<char*>(std::realloc(buf_, cap));
    if (!grown) throw std::bad_alloc();
    buf_ = grown;
    cap_ = cap;
    return buf_ + len_;
}

void RowWriter::write_row(sqlite3_stmt* stmt) {
    char* p = room(row_room_);
    if (!first_) *p++ = ',';
    *p++ = '{';
    first_ = false;
    for (size_t m = 0; m < members_.size(); ++m) {
        const Member& member = members_[m];
        const int col = member.column;
        if (m) *p++ = ',';
        if (member.length <= kShortKey) std::memcpy(p, member.key.data(), kShortKey);
        else std::memcpy(p, member.key.data(), member.length);
        p += member.length;
        sqlite3_value* v = column_value(stmt, col);
        switch (sqlite3_value_type(v)) {
            case SQLITE_INTEGER:
                p = std::to_chars(p, p + 24, sqlite3_value_int64(v)).ptr;
                break;
            case SQLITE_FLOAT: {
                double d = sqlite3_value_double(v);
                if (std::isfinite(d)) {
                    p = std::to_chars(p, p + 32, d).ptr;
                } else {
                    std::memcpy(p, "null", 4);
                    p += 4;
                }
                break;
            }
            case SQLITE_TEXT: {
                auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
                size_t n = static_cast<size_t>(sqlite3_value_bytes(v));
                // The text, then still room for the rest of the row.
                len_ = static_cast<size_t>(p - buf_);
                p = room(text::json_string_capacity(n) + row_room_);
                p = text::write_json_string(p, std::string_view(t ? t : "", n));
                break;
            }
            default:  // NULL and BLOB
                std::memcpy(p, "null", 4);
                p += 4;
        }
    }
    *p++ = '}';
    len_ = static_cast<size_t>(p - buf_);
}

std::string RowWriter::finish() {
    *room(1) = ']';
    ++len_;
    return std::string(buf_, len_);
}

}  // namespace brackwin::db
