#include "db/row_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/text.hpp"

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
        members_.push_back(Member{std::move(key), cols[i].second});
    }
    buf_.resize(64 * 1024);
    buf_[0] = '[';
    len_ = 1;
}

char* RowWriter::room(size_t n) {
    if (len_ + n > buf_.size()) buf_.resize(std::max(buf_.size() * 2, len_ + n));
    return buf_.data() + len_;
}

void RowWriter::write_row(sqlite3_stmt* stmt) {
    char* p = room(2);
    if (!first_) *p++ = ',';
    *p++ = '{';
    len_ = static_cast<size_t>(p - buf_.data());
    first_ = false;
    for (size_t m = 0; m < members_.size(); ++m) {
        const Member& member = members_[m];
        const int col = member.column;
        // Room for a separator, the key and any number or literal.
        p = room(member.key.size() + 40);
        if (m) *p++ = ',';
        std::memcpy(p, member.key.data(), member.key.size());
        p += member.key.size();
        switch (sqlite3_column_type(stmt, col)) {
            case SQLITE_INTEGER:
                p = std::to_chars(p, p + 24, sqlite3_column_int64(stmt, col)).ptr;
                break;
            case SQLITE_FLOAT: {
                double d = sqlite3_column_double(stmt, col);
                if (std::isfinite(d)) {
                    p = std::to_chars(p, p + 32, d).ptr;
                } else {
                    std::memcpy(p, "null", 4);
                    p += 4;
                }
                break;
            }
            case SQLITE_TEXT: {
                auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
                size_t n = static_cast<size_t>(sqlite3_column_bytes(stmt, col));
                len_ = static_cast<size_t>(p - buf_.data());
                p = room(text::json_string_capacity(n));
                p = text::write_json_string(p, std::string_view(t ? t : "", n));
                break;
            }
            default:  // NULL and BLOB
                std::memcpy(p, "null", 4);
                p += 4;
        }
        len_ = static_cast<size_t>(p - buf_.data());
    }
    p = room(1);
    *p = '}';
    ++len_;
}

std::string RowWriter::finish() {
    *room(1) = ']';
    ++len_;
    buf_.resize(len_);
    return std::move(buf_);
}

}  // namespace brackwin::db
